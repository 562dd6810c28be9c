#include "archive/block_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/io.h"
#include "base/ends.h"

namespace {

constexpr std::size_t BLOCK = static_cast<std::size_t>(BLOCK_SIZE);
// Runs of the file at least this long are read straight to where they are wanted.
constexpr std::size_t DIRECT_READ = 4096;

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
    if (!stream.buffer) stream.buffer.reset(new IoBuffer<READ_AHEAD>);
    const std::size_t rest = n - done;
    std::size_t got;
    if (into && rest >= DIRECT_READ) {
      // A long run goes straight to its place, saving a copy, and the same call refills
      // the read-ahead with what follows it, for the next entries.
      got = readSomeScattered(stream.fd, into + done, rest, stream.buffer->bytes, READ_AHEAD);
      done += std::min(got, rest);
      stream.bufferEnd = got > rest ? got - rest : 0;
    } else {
      got = readSome(stream.fd, stream.buffer->bytes, READ_AHEAD);
      stream.bufferEnd = got;
    }
    stream.bufferStart = 0;
    if (got == 0) stream.ended = true;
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

}  // namespace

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

std::size_t readBlocksInto(BlockStream& stream, Byte* into, int count) {
  return takeRun(stream, into, blocksThatFit(0, count), count);
}

void skipBlocks(BlockStream& stream, int count) { takeRun(stream, nullptr, blocksThatFit(0, count), count); }

void closeBlockStream(BlockStream& stream) {
  closeQuietly(stream.fd);
  stream.fd = -1;
  stream.ended = true;
  stream.bufferStart = stream.bufferEnd = 0;
  stream.buffer.reset();
}
