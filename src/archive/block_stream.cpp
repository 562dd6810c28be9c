#include "archive/block_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/io.h"
#include "base/ends.h"

namespace {

constexpr std::size_t BLOCK = static_cast<std::size_t>(BLOCK_SIZE);

// Where a read of the file from offset `at` on goes in a buffer that has IO_ALIGNMENT bytes
// of slack: at the same place within a cache line as the offset has in its page. The kernel
// copies several times slower when the destination lies a little ahead of the source
// within a cache line, and the archive's entries start anywhere.
std::size_t slackFor(std::uint64_t at) { return static_cast<std::size_t>(at % IO_ALIGNMENT); }

// How much a fill of the read-ahead from file offset `at` on takes: all it has room for,
// but not past the limit ahead of it. A limit already reached or passed holds no longer.
std::size_t aheadRoom(const BlockStream& stream, std::uint64_t at) {
  if (stream.aheadLimit <= at) return READ_AHEAD;
  return static_cast<std::size_t>(std::min<std::uint64_t>(READ_AHEAD, stream.aheadLimit - at));
}

// The read-ahead's room, had at the first read.
Byte* readAhead(BlockStream& stream) {
  if (!stream.buffer) stream.buffer.reset(new IoBuffer<READ_AHEAD + IO_ALIGNMENT>);
  return stream.buffer->bytes;
}

// Counts what a read of the file got; a read of nothing is the file's end.
void countRead(BlockStream& stream, std::size_t got) {
  stream.filePosition += got;
  if (got == 0) stream.ended = true;
}

// Refills the empty read-ahead with the file's next bytes, as far as the limit lets it.
void fillReadAhead(BlockStream& stream) {
  const std::size_t ahead = slackFor(stream.filePosition);
  const std::size_t got = readSome(stream.fd, {readAhead(stream) + ahead, aheadRoom(stream, stream.filePosition)});
  stream.bufferStart = ahead;
  stream.bufferEnd = ahead + got;
  countRead(stream, got);
}

// The one way bytes leave the stream: the next n bytes of the file into `into`, or past
// them when `into` is null, with zero bytes in place of those past the file's end. The
// read-ahead is refilled only once it is empty, so its bytes never move. Short reads
// (pipes, signals) are read on; a read of 0 bytes is the end, and after it the file is
// not asked again.
void takeBytes(BlockStream& stream, Byte* into, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const std::size_t held = stream.bufferEnd - stream.bufferStart;
    if (held > 0) {
      const std::size_t part = std::min(n - done, held);
      if (into) std::memcpy(into + done, stream.buffer->bytes + stream.bufferStart, part);
      stream.bufferStart += part;
      done += part;
      continue;
    }
    if (stream.ended) break;
    const std::size_t rest = n - done;
    if (into && rest >= DIRECT_READ) {
      // A long run goes straight to its place, saving a copy, and the same call refills
      // the read-ahead with what follows it, for the next entries.
      // The read-ahead's part stops where the limit is: at a long run's start it takes
      // nothing, so that that run too is read straight to its place.
      const std::uint64_t after = stream.filePosition + rest;
      const std::size_t ahead = slackFor(after);
      const std::size_t room = stream.aheadLimit == after ? 0 : aheadRoom(stream, after);
      const std::size_t got = readSomeScattered(stream.fd, {into + done, rest}, {readAhead(stream) + ahead, room});
      done += std::min(got, rest);
      stream.bufferStart = ahead;
      stream.bufferEnd = ahead + (got > rest ? got - rest : 0);
      countRead(stream, got);
    } else {
      fillReadAhead(stream);
    }
  }
  if (into && done < n) std::memset(into + done, 0, n - done);
}

// How many of `count` blocks (none for a count below 1) fit behind `held` bytes in one
// byte string.
std::size_t blocksThatFit(std::size_t held, int count) {
  const std::size_t wanted = static_cast<std::size_t>(std::max(count, 0));
  return std::min(wanted, held <= MAX_BYTES ? (MAX_BYTES - held) / BLOCK : 0);
}

// Takes the `fitting` blocks of a run of `count` that fit, as takeBytes does, and then
// raises failure 5 in place of the first block that did not fit. Returns the bytes taken.
std::size_t takeRun(BlockStream& stream, Byte* into, std::size_t fitting, int count) {
  takeBytes(stream, into, fitting * BLOCK);
  if (fitting < static_cast<std::size_t>(std::max(count, 0))) raiseFailure(Failure::OUT_OF_RANGE);
  return fitting * BLOCK;
}

// The `fitting` blocks of a run of `count` as bytes the stream holds, as takeRun takes
// them: a view into the read-ahead when it holds them all (a short run finding it empty
// refills it first), else put together in the stream's own room, its long part read
// straight there.
std::span<const Byte> takeRunView(BlockStream& stream, std::size_t fitting, int count) {
  const std::size_t n = fitting * BLOCK;
  if (n > 0 && n < DIRECT_READ && stream.bufferEnd == stream.bufferStart && !stream.ended) fillReadAhead(stream);
  const std::size_t held = stream.bufferEnd - stream.bufferStart;
  const Byte* start = nullptr;
  if (held >= n) {
    if (n > 0) start = stream.buffer->bytes + stream.bufferStart;
    takeRun(stream, nullptr, fitting, count);
  } else {
    if (!stream.run) stream.run.reset(new IoBuffer<MAX_BYTES + IO_ALIGNMENT>);
    // Placed as the file has the run's first byte, so that the part read straight from
    // the file lies as it does there.
    Byte* const into = stream.run->bytes + slackFor(stream.filePosition - held);
    start = into;
    takeRun(stream, into, fitting, count);
  }
  return std::span<const Byte>(start, n);
}

}  // namespace

std::size_t runBytes(int count) { return blocksThatFit(0, count) * BLOCK; }

void limitReadAhead(BlockStream& stream, std::uint64_t bytes) {
  stream.aheadLimit = stream.filePosition - (stream.bufferEnd - stream.bufferStart) + bytes;
}

BlockStream openBlockStream(int fd) {
  BlockStream stream;
  stream.fd = fd;
  return stream;
}

Bytes readBlock(BlockStream& stream) {
  Bytes block(BLOCK);
  takeBytes(stream, block.data(), BLOCK);
  return block;
}

void appendBlocks(BlockStream& stream, Bytes& to, int count) {
  const std::size_t old = to.size();
  const std::size_t fitting = blocksThatFit(old, count);
  to.resize(old + fitting * BLOCK);
  takeRun(stream, to.data() + old, fitting, count);
}

std::span<const Byte> takeBlocks(BlockStream& stream, int count) { return takeRunView(stream, blocksThatFit(0, count), count); }

std::span<const Byte> takeBlocksBehind(BlockStream& stream, std::size_t held, int count) {
  return takeRunView(stream, blocksThatFit(held, count), count);
}

void skipBlocks(BlockStream& stream, int count) {
  // The usual run, whole within a byte string and held by the read-ahead: passed over at
  // once, as takeRun would.
  const std::size_t fitting = blocksThatFit(0, count);
  const std::size_t n = fitting * BLOCK;
  if (static_cast<int>(fitting) == count && n <= stream.bufferEnd - stream.bufferStart) {
    stream.bufferStart += n;
    return;
  }
  takeRun(stream, nullptr, fitting, count);
}

void closeBlockStream(BlockStream& stream) {
  closeQuietly(stream.fd);
  stream.fd = -1;
  stream.ended = true;
  stream.bufferStart = stream.bufferEnd = 0;
  stream.buffer.reset();
  stream.run.reset();
}
