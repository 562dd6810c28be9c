// The listing file: its 512-byte buffer and the lines of the two formats.
#pragma once

#include <array>

#include "base/basics.h"
#include "base/catalogue_table.h"
#include "platform/files.h"

constexpr int TEXT_INDENT = 40;

struct ListingFile {
  int fd = -1;         // -1 once closed, also when its own write failed
  ListingPlace place;  // what becomes of an old listing at the first write or the close
  alignas(IO_ALIGNMENT) std::array<Byte, 512> buffer{};  // on a cache line, as IoBuffer
  std::size_t used = 0;
};

ListingFile listingOn(OpenedListing opened);
void writeListingBytes(ListingFile& file, const Bytes& bytes);
void writeListingLineEnd(ListingFile& file);
// Writes what is buffered and closes; raises the write failures.
void closeListing(ListingFile& file);
// Closes while a run is ending after another failure: buffered bytes are still written,
// but a second fault is not reported.
void closeListingQuietly(ListingFile& file);
void writeListing(const Catalogue& catalogue, ListingFormat format, ListingFile& file);
