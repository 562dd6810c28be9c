// The listing file: its 512-byte buffer, and the table of styles that write its lines.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/basics.h"
#include "base/catalogue_table.h"
#include "platform/listing_place.h"

constexpr int TEXT_INDENT = 40;

struct ListingFile {
  int fd = -1;                                           // open until one of the three ends below, -1 after it
  bool failed = false;                                   // a write failed: nothing more is written
  ListingPlace place;                                    // where the listing goes at its end
  alignas(IO_ALIGNMENT) std::array<Byte, 512> buffer{};  // on a cache line, as IoBuffer
  std::size_t used = 0;
};

ListingFile listingOn(OpenedListing opened);
// Bytes go into the buffer; each full buffer is written at once. A failed write raises
// its failure and loses the bytes it held; the listing then waits for one of the ends
// that follow a failure. This is the slow way, for any bytes; writeListingBytes takes it
// only for bytes that fill the buffer.
void fillListingBuffer(ListingFile& file, std::span<const Byte> bytes);

// A fast path beside its slow twin, fillListingBuffer: a piece that fits in what is left
// of the buffer without filling it, the shape of nearly every piece of a listing, is
// copied in line where it is written, and only the rest goes through the filling loop
// (with the indent made a constant, 10 % fewer instructions on a Long listing of many
// small songs). The buffer is never full between two pieces, so an empty piece, whose
// bytes may have no place at all, always goes this way and copies nothing.
// WriteListing.GroupsCrossingTheBufferComeOutWhole holds the two ways equal.
inline void writeListingBytes(ListingFile& file, std::span<const Byte> bytes) {
  const std::size_t n = bytes.size();
  if (n < file.buffer.size() - file.used) {
    std::copy_n(bytes.data(), n, file.buffer.data() + file.used);
    file.used += n;
    return;
  }
  fillListingBuffer(file, bytes);
}

inline void writeListingLineEnd(ListingFile& file) {
  constexpr Byte LINE_END[] = {0x0D, 0x0A};
  writeListingBytes(file, LINE_END);
}
// The normal end: writes what is buffered and puts the listing in its place (see
// putListingInPlace). Raises the write failures; a failure before the close leaves the
// listing open for one of the two ends below, and after a failed write it does nothing.
void closeListing(ListingFile& file);
// The end while a run is ending after another failure, in the dialogue: buffered bytes
// are still written and what was written goes in place, but a second fault is not
// reported.
void closeListingQuietly(ListingFile& file);
// The end that keeps nothing of this run: the old listing keeps every byte.
void abandonListing(ListingFile& file);

// How a listing's bytes are written: the characters' encoding and the line ends, and for
// a style of its own the shape of the whole listing. The layout (Short or Long) is the
// same in every style that lays out lines.
enum class ListingStyle : std::uint8_t {
  Dos,        // code page 437 and CR LF, as the DOS program wrote them
  Utf8,       // each character in UTF-8, the control bytes' glyphs included, and LF, for Linux
  JsonLines,  // the index: a JSON object a song (listing/index_records)
  Csv,        // the index: a CSV record a song, behind one header row
};

// What a listing says of what it lists, beyond its songs: only the index writes it.
struct ListingSource {
  std::span<const Byte> path;  // the archive's or folder's path as the walk found it: host bytes
  std::string_view kind;       // the kind's word: "lnx", "ark", "folder", ...
  // A folder of loose songs: each song's host file name as a UTF-8 listing shows it, by
  // entry (its base name is then the catalogue's shown name). Empty for an archive.
  std::span<const Bytes> files{};
};

// One style: a row of LISTING_STYLES, at the style's place.
struct ListingStyleRow {
  ListingStyle style;
  // What the data pass must gather for a listing of this style in the layout.
  Gathering (*gathering)(ListingLayout layout);
  // Writes the whole listing of the catalogue, its songs in the catalogue's order.
  void (*write)(const Catalogue& catalogue, ListingLayout layout, const ListingSource& source, ListingFile& file);
  // A host's names are shown in UTF-8, else in code page 437.
  bool utf8;
  // The listings of a whole run are one stream on standard output, never a file of their
  // own, and the stream starts with `header` once.
  bool oneStream;
  std::string_view header;
};
const ListingStyleRow& listingStyleRow(ListingStyle style);

inline Gathering listingGathering(ListingStyle style, ListingLayout layout) {
  return listingStyleRow(style).gathering(layout);
}
inline void writeListing(const Catalogue& catalogue, ListingLayout layout, ListingStyle style,
                         const ListingSource& source, ListingFile& file) {
  listingStyleRow(style).write(catalogue, layout, source, file);
}
// The same with nothing said of the source, as the styles that lay out lines need.
inline void writeListing(const Catalogue& catalogue, ListingLayout layout, ListingStyle style, ListingFile& file) {
  writeListing(catalogue, layout, style, ListingSource{.path = {}, .kind = {}}, file);
}
