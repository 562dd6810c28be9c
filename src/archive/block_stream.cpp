#include "archive/block_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/io.h"
#include "base/ends.h"

namespace {

constexpr std::size_t BLOCK = static_cast<std::size_t>(BLOCK_SIZE);
// Runs of the file at least this long are read straight to where they are wanted.
constexpr std::size_t DIRECT_READ = 4096;

// Makes at least one block's worth of bytes ready, unless the file ends first. Short
// reads (pipes, signals) are read on; a read of 0 bytes is the end, and after it the
// file is not asked again.
void fillReadAhead(BlockStream& stream) {
  if (stream.ended || stream.bufferEnd - stream.bufferStart >= BLOCK) return;
  if (stream.buffer.size() < READ_AHEAD) stream.buffer.resize(READ_AHEAD);
  const std::size_t left = stream.bufferEnd - stream.bufferStart;
  if (left > 0) std::memmove(stream.buffer.data(), stream.buffer.data() + stream.bufferStart, left);
  stream.bufferStart = 0;
  stream.bufferEnd = left;
  while (stream.bufferEnd < BLOCK) {
    std::size_t got = readSome(stream.fd, stream.buffer.data() + stream.bufferEnd, READ_AHEAD - stream.bufferEnd);
    if (got == 0) {
      stream.ended = true;
      break;
    }
    stream.bufferEnd += got;
  }
}

// Copies the next block into `into` (BLOCK bytes), zero bytes past the file's end.
void takeBlock(BlockStream& stream, Byte* into) {
  fillReadAhead(stream);
  const std::size_t got = std::min(BLOCK, stream.bufferEnd - stream.bufferStart);
  if (got > 0) std::memcpy(into, stream.buffer.data() + stream.bufferStart, got);
  if (got < BLOCK) std::memset(into + got, 0, BLOCK - got);
  stream.bufferStart += got;
  stream.byteCount += static_cast<std::uint32_t>(got);  // wraps after 4 GiB, as a 32-bit count does
}

// Reads past the next n bytes of the file a read-ahead piece at a time; past the file's
// end there is nothing more to read.
void passBytes(BlockStream& stream, std::size_t n) {
  while (n > 0) {
    fillReadAhead(stream);
    const std::size_t take = std::min(n, stream.bufferEnd - stream.bufferStart);
    if (take == 0) return;
    stream.bufferStart += take;
    stream.byteCount += static_cast<std::uint32_t>(take);
    n -= take;
  }
}

}  // namespace

BlockStream openBlockStream(int fd) {
  BlockStream stream;
  stream.fd = fd;
  return stream;
}

Bytes readBlock(BlockStream& stream) {
  Bytes block(BLOCK);
  takeBlock(stream, block.data());
  return block;
}

void appendBlock(BlockStream& stream, Bytes& to) {
  if (to.size() > MAX_BYTES - BLOCK) raiseFailure(Failure::OUT_OF_RANGE);
  const std::size_t old = to.size();
  to.resize(old + BLOCK);
  takeBlock(stream, to.data() + old);
}

std::size_t readBlocksInto(BlockStream& stream, Byte* into, int count) {
  const std::size_t whole = std::min(static_cast<std::size_t>(std::max(count, 0)), MAX_BYTES / BLOCK);
  const std::size_t want = whole * BLOCK;
  // What the read-ahead holds goes first; the rest comes from the file directly when
  // it is long enough to be worth a read of its own, which saves copying it twice.
  // (Once the run is longer than what the read-ahead holds, the read-ahead is empty.)
  std::size_t done = std::min(want, stream.bufferEnd - stream.bufferStart);
  if (done > 0) std::memcpy(into, stream.buffer.data() + stream.bufferStart, done);
  stream.bufferStart += done;
  while (done < want && !stream.ended) {
    const std::size_t rest = want - done;
    if (rest >= DIRECT_READ) {
      // The same call refills the read-ahead with what follows, for the next entries.
      if (stream.buffer.size() < READ_AHEAD) stream.buffer.resize(READ_AHEAD);
      const std::size_t got = readSomeInto2(stream.fd, into + done, rest, stream.buffer.data(), READ_AHEAD);
      if (got == 0) stream.ended = true;
      stream.bufferStart = 0;
      stream.bufferEnd = got > rest ? got - rest : 0;
      done += std::min(got, rest);
      continue;
    }
    fillReadAhead(stream);
    const std::size_t take = std::min(rest, stream.bufferEnd - stream.bufferStart);
    if (take == 0) break;
    std::memcpy(into + done, stream.buffer.data() + stream.bufferStart, take);
    stream.bufferStart += take;
    done += take;
  }
  stream.byteCount += static_cast<std::uint32_t>(done);
  if (done < want) std::memset(into + done, 0, want - done);
  if (static_cast<std::size_t>(std::max(count, 0)) > whole) raiseFailure(Failure::OUT_OF_RANGE);
  return want;
}

void skipBlocks(BlockStream& stream, int count) {
  const std::size_t whole = std::min(static_cast<std::size_t>(std::max(count, 0)), MAX_BYTES / BLOCK);
  passBytes(stream, whole * BLOCK);
  if (static_cast<std::size_t>(std::max(count, 0)) > whole) raiseFailure(Failure::OUT_OF_RANGE);
}

void closeBlockStream(BlockStream& stream) {
  closeQuietly(stream.fd);
  stream.fd = -1;
  stream.ended = true;
  stream.bufferStart = stream.bufferEnd = 0;
  Bytes().swap(stream.buffer);
}
