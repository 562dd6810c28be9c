#include "listing/writer.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "listing/format.h"
#include "listing/index_records.h"
#include "listing/shown_name.h"
#include "platform/cp437.h"
#include "platform/io.h"

namespace {

constexpr Byte LINUX_LINE_END[] = {0x0A};
// The spaces in front of text lines 2 to 5.
constexpr std::array<Byte, TEXT_INDENT> INDENT = [] {
  std::array<Byte, TEXT_INDENT> spaces{};
  spaces.fill(' ');
  return spaces;
}();

// The base name's length: the name without its trailing spaces and without its ".MUS".
std::size_t baseNameLength(const EntryName& name) {
  const std::size_t length = trimmedLength(name);
  return length >= 4 ? length - 4 : 0;
}

// The pieces of SHORT_LINE_FORMAT, and of LONG_LINE_FORMAT after it, as the first line of
// a group is laid out from them here rather than by formatFields.
static_assert(SHORT_LINE_FORMAT == " ###  \\          \\ &" && LONG_LINE_FORMAT == " ###  \\          \\ &     &");
constexpr std::size_t NUMBER_PLACES = 3;
constexpr std::size_t BASE_NAME_WIDTH = 12;
constexpr std::size_t COMPANION_WIDTH = 16;
constexpr std::size_t LONG_GAP = 5;

// The first line of a group, up to text line 1 (Long) or to its end (Short): a space, the
// block count in three places (or grown, behind the overflow mark), two spaces, the base
// name filled up to twelve, a space, the companion column; in Long five spaces more.
// Returns its length.
std::size_t layOutFirstLine(const CatalogueEntry& entry, bool longFormat, Byte* line) {
  std::size_t at = 0;
  line[at++] = ' ';
  at += layOutNumber(entry.blocks, NUMBER_PLACES, std::span<Byte, MAX_NUMBER_FIELD>(line + at, MAX_NUMBER_FIELD));
  line[at++] = ' ';
  line[at++] = ' ';
  const std::size_t base = baseNameLength(entry.name);  // at most 12: the name has 16 bytes
  std::copy_n(entry.name.begin(), base, line + at);
  std::fill_n(line + at + base, BASE_NAME_WIDTH - base, Byte{' '});
  at += BASE_NAME_WIDTH;
  line[at++] = ' ';
  const auto slot = [&](bool shown, const char* suffix) {
    std::memcpy(line + at, shown ? suffix : "    ", 4);
    at += 4;
  };
  slot(true, ".MUS");
  slot(entry.flags & FLAG_STR, ".STR");
  slot(entry.flags & FLAG_WDS, ".WDS");
  slot(entry.flags & FLAG_PIC, ".PIC");
  if (longFormat) {
    std::fill_n(line + at, LONG_GAP, Byte{' '});
    at += LONG_GAP;
  }
  return at;
}

constexpr std::size_t FIRST_LINE_ROOM = 1 + MAX_NUMBER_FIELD + 2 + BASE_NAME_WIDTH + 1 + COMPANION_WIDTH + LONG_GAP;

// How far the name column stands from the first line's end, up to text line 1.
constexpr std::size_t behindName(bool longFormat) {
  return BASE_NAME_WIDTH + 1 + COMPANION_WIDTH + (longFormat ? LONG_GAP : 0);
}

}  // namespace

namespace {

// The two styles that lay out lines differ only in how a piece of a line and a line end
// are written; writeGroups takes them as a type, so that each style's writer is compiled
// with its own pieces inlined.
struct DosBytes {
  static constexpr bool UTF8 = false;  // what a shown name's bytes are in
  // The piece as it is: the bytes are code page 437 already.
  static void text(ListingFile& file, std::span<const Byte> piece) { writeListingBytes(file, piece); }
  static void lineEnd(ListingFile& file) { writeListingLineEnd(file); }
};

struct Utf8Text {
  static constexpr bool UTF8 = true;
  // Each byte as the character the PC shows for it, the glyphs of the control bytes included.
  static void text(ListingFile& file, std::span<const Byte> piece) {
    Bytes text;
    text.reserve(3 * piece.size());
    for (Byte b : piece) appendCellUtf8(text, b);
    writeListingBytes(file, text);
  }
  static void lineEnd(ListingFile& file) { writeListingBytes(file, LINUX_LINE_END); }
};

// A Long group from its text line 1 on: that line behind the first line's start, the
// other four each behind the indent, and the empty line.
template <typename Style>
void putTextLines(ListingFile& file, const SongText& text) {
  Style::text(file, textLine(text, 0));
  Style::lineEnd(file);
  for (std::size_t k = 1; k < MAX_TEXT_LINES; ++k) {
    writeListingBytes(file, INDENT);
    Style::text(file, textLine(text, k));
    Style::lineEnd(file);
  }
  Style::lineEnd(file);
}

// The first line of a group, up to text line 1 (Long) or to its end (Short), for a name
// of any length already in the listing's characters: laid out as any first line with the
// name column blank, the name put into it, and a name of more than twelve characters
// moving the rest of the line to the right.
template <typename Style>
void putShownFirstLine(ListingFile& file, CatalogueEntry entry, std::span<const Byte> shown, bool longFormat) {
  entry.name.fill(' ');
  std::array<Byte, FIRST_LINE_ROOM> line;
  const std::size_t length = layOutFirstLine(entry, longFormat, line.data());
  const std::size_t nameAt = length - behindName(longFormat);
  const std::size_t characters = shownCharacters(shown, Style::UTF8);
  const std::size_t filling = characters < BASE_NAME_WIDTH ? BASE_NAME_WIDTH - characters : 0;
  Style::text(file, {line.data(), nameAt});
  writeListingBytes(file, shown);
  writeListingBytes(file, std::span(INDENT).first(filling));
  Style::text(file, {line.data() + nameAt + BASE_NAME_WIDTH, length - nameAt - BASE_NAME_WIDTH});
}

template <typename Style>
void writeGroups(const Catalogue& catalogue, ListingLayout layout, ListingFile& file) {
  const std::int16_t count = catalogue.entryCount;
  const bool longFormat = layout == ListingLayout::Long;
  const bool shownNames = !catalogue.shownNames.empty();
  for (std::int16_t i = 0; i < count; ++i) {
    const CatalogueEntry& entry = catalogue.entries[static_cast<std::size_t>(i)];
    if (shownNames) {
      // The first line's limit below is the DOS program's, whose names fit their column.
      putShownFirstLine<Style>(file, entry, catalogue.shownNames[static_cast<std::size_t>(i)], longFormat);
    } else {
      std::array<Byte, FIRST_LINE_ROOM> line;
      const std::size_t length = layOutFirstLine(entry, longFormat, line.data());
      // The first line is one byte string, and may not grow past its limit.
      if (longFormat && textLine(catalogue.texts[static_cast<std::size_t>(i)], 0).size() > MAX_BYTES - length)
        raiseFailure(Failure::OUT_OF_RANGE);
      Style::text(file, {line.data(), length});
    }
    if (!longFormat) {
      Style::lineEnd(file);
      continue;
    }
    // One place that writes the text lines, so that they are written in line here (a call
    // less a song, 0.7 % of a Long run over many small songs).
    putTextLines<Style>(file, catalogue.texts[static_cast<std::size_t>(i)]);
  }
}

// A Long group shows its song's text; a Short line has none.
Gathering textsInLong(ListingLayout layout) { return {.texts = layout == ListingLayout::Long}; }
// The index takes every song's text, in either layout, and its whole file's digest.
Gathering textsAndDigests(ListingLayout) { return {.texts = true, .digests = true}; }

// The lines of a style that lays them out; they say nothing of the source.
template <typename Style>
void writeLines(const Catalogue& catalogue, ListingLayout layout, const ListingSource&, ListingFile& file) {
  writeGroups<Style>(catalogue, layout, file);
}

void writeJsonIndex(const Catalogue& catalogue, ListingLayout, const ListingSource& source, ListingFile& file) {
  writeJsonLines(catalogue, source, file);
}

void writeCsvIndex(const Catalogue& catalogue, ListingLayout, const ListingSource& source, ListingFile& file) {
  writeCsvRecords(catalogue, source, file);
}

// clang-format off
constexpr std::array<ListingStyleRow, 4> LISTING_STYLES = {{
  // style                  gathering        write                 utf8   oneStream header
  {ListingStyle::Dos,       textsInLong,     writeLines<DosBytes>, false, false,    ""},
  {ListingStyle::Utf8,      textsInLong,     writeLines<Utf8Text>, true,  false,    ""},
  {ListingStyle::JsonLines, textsAndDigests, writeJsonIndex,       true,  true,     ""},
  {ListingStyle::Csv,       textsAndDigests, writeCsvIndex,        true,  true,     CSV_HEADER},
}};
// clang-format on

constexpr bool rowsInStyleOrder() {
  for (std::size_t k = 0; k < LISTING_STYLES.size(); ++k)
    if (static_cast<std::size_t>(LISTING_STYLES[k].style) != k) return false;
  return true;
}
static_assert(rowsInStyleOrder(), "each style's row stands at the style's place");

}  // namespace

const ListingStyleRow& listingStyleRow(ListingStyle style) { return LISTING_STYLES[static_cast<std::size_t>(style)]; }
