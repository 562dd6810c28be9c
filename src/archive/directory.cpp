#include "archive/directory.h"

#include <algorithm>
#include <cstring>

#include "base/ends.h"

std::size_t bufferLength(const DirectoryBuffer& buffer) { return buffer.bytes.size() - buffer.front; }

void appendDirectoryBlocks(BlockStream& stream, DirectoryBuffer& buffer, std::int16_t directoryBlocks) {
  if (directoryBlocks <= 1) return;
  // Drop what the header reader has cut off, so that the bytes held are the buffer itself
  // and a byte string's limit applies to the buffer alone.
  buffer.bytes.erase(buffer.bytes.begin(), buffer.bytes.begin() + static_cast<std::ptrdiff_t>(buffer.front));
  buffer.front = 0;
  appendBlocks(stream, buffer.bytes, directoryBlocks - 1);  // the first block is there already
}

std::span<const Byte> takeFieldView(DirectoryBuffer& buffer) {
  const Byte* start = buffer.bytes.data() + buffer.front;
  const std::size_t length = bufferLength(buffer);
  const void* found = length > 0 ? std::memchr(start, CARRIAGE_RETURN, length) : nullptr;
  if (!found) raiseFailure(Failure::OUT_OF_RANGE);
  const std::size_t fieldLength = static_cast<std::size_t>(static_cast<const Byte*>(found) - start);
  buffer.front += fieldLength + 1;
  return std::span<const Byte>(start, fieldLength);
}

std::span<const Byte> takeArkRecord(DirectoryBuffer& buffer) {
  const std::size_t length = bufferLength(buffer);
  const Byte* start = buffer.bytes.data() + buffer.front;
  const std::span<const Byte> record(start, std::min(ARK_RECORD_SIZE, length));
  buffer.front += std::min(ARK_SLOT_SIZE, length);
  return record;
}
