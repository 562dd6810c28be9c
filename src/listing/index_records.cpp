/*
 * Turns a catalogue into index records, as JSON objects or CSV rows, and writes them to the
 * listing file song by song. Both public writers lay out the source's fields once and hand them,
 * with a record appender, to writeRecords. That checks the catalogue, picks each song's names and
 * starts each record from a copy of those fields. The appenders only extend a byte buffer, so a
 * record goes to the file when it is complete. Archive text is converted from code page 437 and
 * the path passes through validUtf8 beforehand, because the string and field writers do not check
 * their input.
 */
#include "listing/index_records.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>

#include "base/ends.h"
#include "platform/cp437.h"

namespace {

// Indexed by four bits at a time, the high half first: the byte 0xAF gives "af".
constexpr char LOWER_HEX[] = "0123456789abcdef";
constexpr char32_t REPLACEMENT = 0xFFFD;

// The length of the UTF-8 character that starts at bytes[at], or 0 when none does: the
// shortest form only, no surrogate, nothing above U+10FFFF (RFC 3629).
std::size_t characterLength(std::span<const Byte> bytes, std::size_t at) {
  // `at` must lie inside the span, as the lead byte is read before any length is tested.
  const Byte lead = bytes[at];
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  Byte low = 0x80, high = 0xBF;  // the range of the byte after the lead
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to 0 together
  // with stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // shorter forms
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // A character cut off by the end gives 0 before its missing bytes are read: E2 82 at the end
  // leaves 2 bytes where 3 are needed.
  if (bytes.size() - at < length) return 0;
  if (bytes[at + 1] < low || bytes[at + 1] > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (bytes[at + k] < 0x80 || bytes[at + k] > 0xBF) return 0;
  return length;
}

// Empty input counts as valid.
bool isValidUtf8(std::span<const Byte> bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = characterLength(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

template <typename Number>
void appendNumber(Bytes& out, Number value) {
  // A 64-bit integer takes at most 20 characters with its sign, so to_chars has room enough and
  // its error code is not looked at. It writes no terminator; `end` marks where the digits stop.
  std::array<char, 24> digits;
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  out.insert(out.end(), digits.data(), end);
}

// The code page 437 bytes as the UTF-8 listing shows them, trailing spaces dropped when
// asked.
Bytes shownUtf8(std::span<const Byte> cp437, bool dropTrailingBlanks) {
  std::size_t length = cp437.size();
  if (dropTrailingBlanks)
    while (length > 0 && cp437[length - 1] == ' ') --length;
  Bytes text;
  // A code page 437 character takes at most three bytes in UTF-8, so the text is built without
  // growing again.
  text.reserve(3 * length);
  for (Byte b : cp437.first(length)) appendCellUtf8(text, b);
  return text;
}

// The base name as the listing shows it: the name without its filling spaces and ".MUS".
std::span<const Byte> baseNameOf(const CatalogueEntry& entry) {
  // The last four bytes are dropped without being compared with the suffix: "SONG.MUS" gives
  // "SONG". A trimmed name shorter than four bytes gives an empty one, where a plain subtraction
  // would wrap round. The result points into the entry.
  const std::size_t length = trimmedLength(entry.name);
  return std::span<const Byte>(entry.name).first(length >= 4 ? length - 4 : 0);
}

std::span<const Byte> wholeNameOf(const CatalogueEntry& entry) {
  return std::span<const Byte>(entry.name).first(trimmedLength(entry.name));
}

// The order here is the order in which both formats name the companions, whatever the flags'
// values.
constexpr std::array<std::pair<std::int16_t, std::string_view>, 3> COMPANIONS = {{
    {FLAG_STR, "STR"},
    {FLAG_WDS, "WDS"},
    {FLAG_PIC, "PIC"},
}};

void appendDigest(Bytes& out, const Sha256Digest& digest) {
  for (Byte b : digest) {
    out.push_back(static_cast<Byte>(LOWER_HEX[b >> 4]));
    out.push_back(static_cast<Byte>(LOWER_HEX[b & 0xF]));
  }
}

// ---- JSON ------------------------------------------------------------------------------

// One byte of a JSON string: the two that must be escaped, the control characters as
// RFC 8259 writes them, and any other byte as it is.
void appendJsonByte(Bytes& out, Byte b) {
  // Working byte by byte is enough for UTF-8, since every byte of a longer character is 0x80 or
  // above and matches none of these cases.
  switch (b) {
    case '"': append(out, "\\\""); return;
    case '\\': append(out, "\\\\"); return;
    case '\b': append(out, "\\b"); return;
    case '\f': append(out, "\\f"); return;
    case '\n': append(out, "\\n"); return;
    case '\r': append(out, "\\r"); return;
    case '\t': append(out, "\\t"); return;
    default: break;
  }
  if (b < 0x20) {
    append(out, "\\u00");
    out.push_back(static_cast<Byte>(LOWER_HEX[b >> 4]));
    out.push_back(static_cast<Byte>(LOWER_HEX[b & 0xF]));
    return;
  }
  out.push_back(b);
}

// A JSON string of valid UTF-8.
void appendJsonString(Bytes& out, std::span<const Byte> utf8) {
  out.push_back('"');
  for (Byte b : utf8) appendJsonByte(out, b);
  out.push_back('"');
}

// A JSON string whose code points are the bytes' values: ASCII as it is, the rest escaped.
void appendJsonByteString(Bytes& out, std::span<const Byte> bytes) {
  out.push_back('"');
  for (Byte b : bytes) {
    if (b < 0x80) {
      appendJsonByte(out, b);
    } else {
      append(out, "\\u00");
      out.push_back(static_cast<Byte>(LOWER_HEX[b >> 4]));
      out.push_back(static_cast<Byte>(LOWER_HEX[b & 0xF]));
    }
  }
  out.push_back('"');
}

// The key is not escaped, so it must be plain text, as the fixed names passed here are.
void appendJsonKey(Bytes& out, std::string_view key) {
  out.push_back('"');
  append(out, key);
  append(out, "\":");
}

// The source's two fields, the same for each record of the archive: laid out once.
Bytes jsonSourceFields(const ListingSource& source) {
  // The object is left open and without a trailing comma: appendJsonRecord starts with the comma
  // and writes the closing brace.
  Bytes out;
  append(out, "{");
  appendJsonKey(out, "path");
  appendJsonString(out, validUtf8(source.path));
  if (!isValidUtf8(source.path)) {
    append(out, ",");
    appendJsonKey(out, "path_bytes");
    appendJsonByteString(out, source.path);
  }
  append(out, ",");
  appendJsonKey(out, "kind");
  appendJsonString(out, bytesOf(source.kind));
  return out;
}

// One song's fields, its names already in UTF-8.
struct SongFields {
  // References and spans only: the entry, names, text and digest must outlive the record's layout.
  const CatalogueEntry& entry;
  std::span<const Byte> name;
  std::span<const Byte> file;
  const SongText& text;
  const SongFileDigest& digest;
};

void appendJsonRecord(Bytes& out, const SongFields& song) {
  const CatalogueEntry& entry = song.entry;
  const SongFileDigest& songFile = song.digest;
  append(out, ",");
  appendJsonKey(out, "name");
  appendJsonString(out, song.name);
  append(out, ",");
  appendJsonKey(out, "file");
  appendJsonString(out, song.file);
  append(out, ",");
  appendJsonKey(out, "blocks");
  appendNumber(out, entry.blocks);
  append(out, ",");
  appendJsonKey(out, "bytes");
  appendNumber(out, songFile.bytes);
  append(out, ",");
  appendJsonKey(out, "companions");
  append(out, "[");
  bool first = true;
  for (const auto& [flag, suffix] : COMPANIONS) {
    if (!(entry.flags & flag)) continue;
    if (!first) append(out, ",");
    first = false;
    appendJsonString(out, bytesOf(suffix));
  }
  append(out, "],");
  appendJsonKey(out, "text");
  append(out, "[");
  // Empty lines are written as "" too, so the array has the same length in every record and a line
  // keeps its position.
  for (std::size_t k = 0; k < MAX_TEXT_LINES; ++k) {
    if (k > 0) append(out, ",");
    appendJsonString(out, shownUtf8(textLine(song.text, k), true));
  }
  append(out, "],");
  appendJsonKey(out, "sha256");
  out.push_back('"');
  appendDigest(out, songFile.sha256);
  append(out, "\"}\n");
}

// ---- CSV -------------------------------------------------------------------------------

// A field of valid UTF-8, in double quotes when RFC 4180 asks for them.
void appendCsvField(Bytes& out, std::span<const Byte> utf8) {
  // An empty field or one with only spaces stays unquoted. A "B" comes out as "A ""B""".
  bool quoted = false;
  for (Byte b : utf8) quoted = quoted || b == ',' || b == '"' || b == '\r' || b == '\n';
  if (!quoted) {
    out.insert(out.end(), utf8.begin(), utf8.end());
    return;
  }
  out.push_back('"');
  for (Byte b : utf8) {
    out.push_back(b);
    if (b == '"') out.push_back('"');
  }
  out.push_back('"');
}

void appendCsvRecord(Bytes& out, const SongFields& song) {
  const CatalogueEntry& entry = song.entry;
  const SongFileDigest& songFile = song.digest;
  // No comma comes first, because the source's fields already end in one.
  appendCsvField(out, song.name);
  out.push_back(',');
  appendCsvField(out, song.file);
  out.push_back(',');
  appendNumber(out, entry.blocks);
  out.push_back(',');
  appendNumber(out, songFile.bytes);
  out.push_back(',');
  // The companions need no quoting: suffixes and the spaces between them hold nothing that asks
  // for it. Without companions the field is empty, but its commas remain.
  bool first = true;
  for (const auto& [flag, suffix] : COMPANIONS) {
    if (!(entry.flags & flag)) continue;
    if (!first) out.push_back(' ');
    first = false;
    append(out, suffix);
  }
  for (std::size_t k = 0; k < MAX_TEXT_LINES; ++k) {
    // The comma is written even for an empty line, which keeps the digest in its column.
    out.push_back(',');
    appendCsvField(out, shownUtf8(textLine(song.text, k), true));
  }
  out.push_back(',');
  appendDigest(out, songFile.sha256);
  append(out, "\r\n");
}

// Each song's record behind the source's fields, laid out by `appendRecord`.
template <typename AppendRecord>
void writeRecords(const Catalogue& catalogue, const ListingSource& source, const Bytes& sourceFields,
                  ListingFile& file, AppendRecord appendRecord) {
  // A negative count is taken as 0 before the cast, which would otherwise turn -1 into a huge
  // number.
  const auto count = static_cast<std::size_t>(std::max<std::int16_t>(catalogue.entryCount, 0));
  const bool loose = !source.files.empty();
  // Tested before the first record, so that a catalogue lacking texts, digests or names raises the
  // failure with none of this source's records written.
  if (catalogue.texts.size() < count || catalogue.digests.size() < count ||
      (loose && (source.files.size() < count || catalogue.shownNames.size() < count)))
    throw RunFailure{INTERNAL_FAILURE, {__builtin_FILE(), __builtin_LINE()}};
  Bytes record;
  for (std::size_t i = 0; i < count; ++i) {
    const CatalogueEntry& entry = catalogue.entries[i];
    // Both names are kept in locals because SongFields only points at them. In an archive the
    // filling spaces are already trimmed, and spaces left before the suffix are kept, hence
    // `false`.
    const Bytes name = loose ? catalogue.shownNames[i] : shownUtf8(baseNameOf(entry), false);
    const Bytes whole = loose ? source.files[i] : shownUtf8(wholeNameOf(entry), false);
    // Assigning replaces the previous song's record, so each one starts from the source's fields
    // alone.
    record = sourceFields;
    appendRecord(record, SongFields{entry, name, whole, catalogue.texts[i], catalogue.digests[i]});
    writeListingBytes(file, record);
  }
}

}  // namespace

Bytes validUtf8(std::span<const Byte> bytes) {
  Bytes out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = characterLength(bytes, at);
    if (length == 0) {
      appendUtf8(out, REPLACEMENT);
      // Only one byte is skipped, so the next gets its own chance to start a character: 41 E2 82
      // 42 gives A, two replacements and B.
      ++at;
    } else {
      out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
      at += length;
    }
  }
  return out;
}

void writeJsonLines(const Catalogue& catalogue, const ListingSource& source, ListingFile& file) {
  writeRecords(catalogue, source, jsonSourceFields(source), file, appendJsonRecord);
}

void writeCsvRecords(const Catalogue& catalogue, const ListingSource& source, ListingFile& file) {
  Bytes sourceFields;
  appendCsvField(sourceFields, validUtf8(source.path));
  // The closing comma joins these fields to the song's name, which appendCsvRecord writes without
  // one.
  sourceFields.push_back(',');
  appendCsvField(sourceFields, bytesOf(source.kind));
  sourceFields.push_back(',');
  writeRecords(catalogue, source, sourceFields, file, appendCsvRecord);
}
