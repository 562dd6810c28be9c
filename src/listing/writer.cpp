#include "listing/writer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "listing/format.h"
#include "platform/io.h"

namespace {

constexpr Byte LINE_END[] = {0x0D, 0x0A};

// A file whose own write failed is closed at once, with nothing more written to it; an
// old listing still in its place stays there.
void dropListing(ListingFile& file) {
  closeQuietly(file.fd);
  file.fd = -1;
  file.used = 0;
  releaseListingPlace(file.place);
}

// Writes the buffered bytes; the first write takes the listing's place. The bytes of a
// failed write are lost.
void flushBuffer(ListingFile& file) {
  const std::size_t n = file.used;
  file.used = 0;
  try {
    takeListingPlace(file.place, file.fd);
    writeAll(file.fd, file.buffer.data(), n);
  } catch (const RunFailure&) {
    dropListing(file);
    throw;
  }
}

void putBytes(ListingFile& file, const Byte* from, std::size_t n) {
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

// The name without its trailing spaces and without its ".MUS".
Bytes baseNameOf(const EntryName& name) {
  std::size_t length = name.size();
  while (length > 0 && name[length - 1] == ' ') --length;
  length = length >= 4 ? length - 4 : 0;
  return Bytes(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(length));
}

Bytes companionColumn(std::int16_t flags) {
  Bytes column = bytesOf(".MUS");
  const std::string_view none = "    ";
  const std::string_view str = (flags & FLAG_STR) ? ".STR" : none;
  const std::string_view wds = (flags & FLAG_WDS) ? ".WDS" : none;
  const std::string_view pic = (flags & FLAG_PIC) ? ".PIC" : none;
  for (std::string_view slot : {str, wds, pic}) column.insert(column.end(), slot.begin(), slot.end());
  return column;
}

}  // namespace

ListingFile listingOn(OpenedListing opened) {
  ListingFile file;
  file.fd = opened.fd;
  file.place = std::move(opened.place);
  return file;
}

void writeListingBytes(ListingFile& file, const Bytes& bytes) { putBytes(file, bytes.data(), bytes.size()); }

void writeListingLineEnd(ListingFile& file) { putBytes(file, LINE_END, sizeof LINE_END); }

void closeListing(ListingFile& file) {
  if (file.fd < 0) return;
  flushBuffer(file);  // with nothing written in the whole run, the old listing goes now
  const int fd = file.fd;
  file.fd = -1;
  closeWritten(fd);
}

void closeListingQuietly(ListingFile& file) {
  if (file.fd < 0) return;
  // The run is already ending with another report; a fault here has nothing to add, and
  // a listing that cannot take its place gets nothing written.
  bool placed = true;
  try {
    takeListingPlace(file.place, file.fd);
  } catch (const RunFailure&) {
    placed = false;
  }
  if (placed) writeQuietly(file.fd, file.buffer.data(), file.used);
  dropListing(file);
}

void writeListing(const Catalogue& catalogue, ListingFormat format, ListingFile& file) {
  const std::int16_t count = catalogue.entryCount;
  const Bytes shortFormat = bytesOf(SHORT_LINE_FORMAT);
  const Bytes longFormat = bytesOf(LONG_LINE_FORMAT);
  const Bytes indent(TEXT_INDENT, ' ');
  std::vector<FieldItem> items;
  for (std::int16_t i = 0; i < count; ++i) {
    const CatalogueEntry& entry = catalogue.entries[static_cast<std::size_t>(i)];
    items.clear();
    items.emplace_back(entry.blocks);
    items.emplace_back(baseNameOf(entry.name));
    items.emplace_back(companionColumn(entry.flags));
    if (format == ListingFormat::Short) {
      writeListingBytes(file, formatFields(shortFormat, items));
      writeListingLineEnd(file);
      continue;
    }
    const SongText& text = catalogue.texts[static_cast<std::size_t>(i)];
    items.emplace_back(text.lines[0]);
    writeListingBytes(file, formatFields(longFormat, items));
    writeListingLineEnd(file);
    for (std::size_t line = 1; line < text.lines.size(); ++line) {
      writeListingBytes(file, indent);
      writeListingBytes(file, text.lines[line]);
      writeListingLineEnd(file);
    }
    writeListingLineEnd(file);
  }
}
