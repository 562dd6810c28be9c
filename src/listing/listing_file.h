// The listing file: its 512-byte buffer and its three ends, and what a listing says of
// its source; the styles that write into it (writer.h, index_records.h) stand apart.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "base/basics.h"
#include "platform/listing_place.h"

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

// What a listing says of what it lists, beyond its songs: only the index writes it.
struct ListingSource {
  std::span<const Byte> path;  // the archive's or folder's path as the walk found it: host bytes
  std::string_view kind;       // the kind's word: "lnx", "ark", "folder", ...
  // A folder of loose songs: each song's host file name as a UTF-8 listing shows it, by
  // entry (its base name is then the catalogue's shown name). Empty for an archive.
  std::span<const Bytes> files{};
};
