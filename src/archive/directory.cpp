#include "archive/directory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "base/ends.h"

std::size_t bufferLength(const DirectoryBuffer& buffer) { return directoryBytes(buffer).size() - buffer.front; }

void startDirectory(BlockStream& stream, DirectoryBuffer& buffer) {
  buffer.held = takeBlocks(stream, 1);
  buffer.front = 0;
}

void appendDirectoryBlocks(BlockStream& stream, DirectoryBuffer& buffer, std::int16_t directoryBlocks) {
  if (directoryBlocks <= 1) return;
  if (Bytes* own = std::get_if<Bytes>(&buffer.held)) {
    // Drop what the header reader has cut off, so that the bytes held are the buffer
    // itself and a byte string's limit applies to the buffer alone.
    own->erase(own->begin(), own->begin() + static_cast<std::ptrdiff_t>(buffer.front));
    buffer.front = 0;
    appendBlocks(stream, *own, directoryBlocks - 1);  // the first block is there already
    return;
  }
  const std::span<const Byte> first = directoryBytes(buffer).subspan(buffer.front);
  // The stream may put the next blocks where the first one lies: its bytes are kept aside
  // until the others are known to stand right behind them, as they do in one read-ahead.
  std::array<Byte, BLOCK_SIZE> kept;
  std::copy(first.begin(), first.end(), kept.begin());
  const std::span<const Byte> rest = takeBlocksBehind(stream, first.size(), directoryBlocks - 1);
  buffer.front = 0;
  if (rest.data() == first.data() + first.size()) {
    buffer.held = std::span<const Byte>(first.data(), first.size() + rest.size());
    return;
  }
  Bytes own(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(first.size()));
  own.insert(own.end(), rest.begin(), rest.end());
  buffer.held = std::move(own);
}

std::span<const Byte> takeField(DirectoryBuffer& buffer) {
  const Byte* start = directoryBytes(buffer).data() + buffer.front;
  const std::size_t length = bufferLength(buffer);
  const void* found = length > 0 ? std::memchr(start, CARRIAGE_RETURN, length) : nullptr;
  if (!found) raiseFailure(Failure::OUT_OF_RANGE, failureFound("the directory is cut short inside an entry"));
  const std::size_t fieldLength = static_cast<std::size_t>(static_cast<const Byte*>(found) - start);
  buffer.front += fieldLength + 1;
  return std::span<const Byte>(start, fieldLength);
}

std::span<const Byte> takeArkRecord(DirectoryBuffer& buffer) {
  const std::size_t length = bufferLength(buffer);
  const Byte* start = directoryBytes(buffer).data() + buffer.front;
  const std::span<const Byte> record(start, std::min(ARK_RECORD_SIZE, length));
  buffer.front += std::min(ARK_SLOT_SIZE, length);
  return record;
}
