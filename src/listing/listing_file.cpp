#include "listing/listing_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/io.h"

namespace {

// Writes the buffered bytes; the first write empties an old listing written in place.
// The bytes of a failed write are lost, and nothing more is written.
void flushBuffer(ListingFile& file) {
  const std::size_t n = file.used;
  file.used = 0;
  try {
    emptyOldListing(file.place, file.fd);
    writeAll(file.fd, std::span(file.buffer).first(n));
  } catch (const RunFailure&) {
    file.failed = true;
    throw;
  }
}

}  // namespace

void fillListingBuffer(ListingFile& file, std::span<const Byte> bytes) {
  const Byte* from = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    const std::size_t room = file.buffer.size() - file.used;
    const std::size_t take = std::min(room, n);
    std::memcpy(file.buffer.data() + file.used, from, take);
    file.used += take;
    from += take;
    n -= take;
    if (file.used == file.buffer.size()) flushBuffer(file);
  }
}

ListingFile listingOn(OpenedListing opened) {
  ListingFile file;
  file.fd = opened.fd;
  file.place = std::move(opened.place);
  return file;
}

void closeListing(ListingFile& file) {
  if (file.fd < 0 || file.failed) return;
  flushBuffer(file);  // with nothing written in the whole run, an old listing in place is emptied now
  const int fd = file.fd;
  file.fd = -1;
  putListingInPlace(file.place, fd);
}

void closeListingQuietly(ListingFile& file) {
  if (file.fd < 0) return;
  const int fd = file.fd;
  file.fd = -1;
  if (!file.failed) {
    bool emptied = true;
    try {
      emptyOldListing(file.place, fd);
    } catch (const RunFailure&) {
      emptied = false;  // an old listing in place that cannot be emptied gets nothing written
    }
    if (emptied) writeQuietly(fd, std::span(file.buffer).first(file.used));
  }
  file.used = 0;
  putListingInPlaceQuietly(file.place, fd);
}

void abandonListing(ListingFile& file) {
  if (file.fd < 0) return;
  const int fd = file.fd;
  file.fd = -1;
  file.used = 0;
  discardListing(file.place, fd);
}
