#include "archive/directory.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/ends.h"

namespace {

// Where the first carriage return is among the n bytes from `at`, or n when there is none.
// Fields are a few bytes long, too short for memchr to earn its call: eight bytes are
// looked at in one step, a byte that is no carriage return coming out of the XOR nonzero.
std::size_t carriageReturnIn(const Byte* at, std::size_t n) {
  std::size_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ONES = 0x0101010101010101u;
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;
    for (; k + 8 <= n; k += 8) {
      std::uint64_t word;
      std::memcpy(&word, at + k, sizeof word);
      const std::uint64_t x = word ^ (ONES * CARRIAGE_RETURN);
      // The lowest bit set marks the first zero byte of x; bits above it may be false.
      const std::uint64_t zeros = (x - ONES) & ~x & HIGH_BITS;
      if (zeros != 0) return k + static_cast<std::size_t>(std::countr_zero(zeros)) / 8;
    }
  }
  while (k < n && at[k] != CARRIAGE_RETURN) ++k;
  return k;
}

}  // namespace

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
  const std::size_t fieldLength = carriageReturnIn(start, length);
  if (fieldLength == length) raiseFailure(Failure::OUT_OF_RANGE);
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
