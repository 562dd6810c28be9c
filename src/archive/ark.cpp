#include "archive/ark.h"

namespace {

// Where an entry's values stand in its record (the file type comes first, at 0).
constexpr std::size_t ARK_LAST_BLOCK_BYTES_AT = 1;
constexpr std::size_t ARK_NAME_AT = 2;     // 16 bytes, padded with shifted spaces
constexpr std::size_t ARK_BLOCKS_AT = 27;  // the low byte of the block count

// Byte k of a record; a record cut short by the buffer's end reads zeros.
Byte recordByte(std::span<const Byte> record, std::size_t k) { return k < record.size() ? record[k] : Byte{0}; }

}  // namespace

DirectoryHeader readArkHeader(DirectoryBuffer& buffer) {
  DirectoryHeader header;
  const bool empty = bufferLength(buffer) == 0;  // never so for a first block, read whole
  const int count = empty ? 0 : directoryBytes(buffer)[buffer.front];
  if (!empty) buffer.front += 1;
  header.entryCount = static_cast<std::int16_t>(count);
  // The smallest number of blocks that hold the count byte and every 29-byte slot.
  header.directoryBlocks =
      static_cast<std::int16_t>((static_cast<int>(ARK_SLOT_SIZE) * count + 1 + BLOCK_SIZE - 1) / BLOCK_SIZE);
  return header;
}

void readArkEntry(DirectoryBuffer& buffer, CatalogueEntry& entry) {
  const std::span<const Byte> record = takeArkRecord(buffer);
  entry.lastBlockBytes = recordByte(record, ARK_LAST_BLOCK_BYTES_AT);
  // Byte by byte, also from a whole record: a copy of its sixteen bytes at once took more
  // instructions, not fewer, on an archive of 255 entries.
  EntryName name;
  for (std::size_t j = 0; j < name.size(); ++j) name[j] = recordByte(record, ARK_NAME_AT + j);
  unshiftSpaces(name);
  entry.name = name;
  // The slot's 29th byte would be the high byte of the count; it is not read.
  entry.blocks = recordByte(record, ARK_BLOCKS_AT);
}
