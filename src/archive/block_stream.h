// The archive read forward in blocks of BLOCK_SIZE bytes, zero-filled past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/basics.h"

constexpr int BLOCK_SIZE = 254;
// The stream reads the file in pieces of this size and hands out blocks from them.
constexpr std::size_t READ_AHEAD = 64 * 1024;

struct BlockStream {
  int fd = -1;                  // open from the archive's opening to its close
  bool ended = false;           // the file has given its last byte; nothing more is read
  // Read-ahead of the stream's own (the stream never seeks), had at the first read. Left
  // uninitialised: only bytes that a read filled are handed out.
  std::unique_ptr<IoBuffer<READ_AHEAD>> buffer;
  std::size_t bufferStart = 0;  // the bytes from bufferStart to bufferEnd are not yet delivered
  std::size_t bufferEnd = 0;
};

// Every read below delivers the file's next bytes in order, zero bytes past its end. A
// run of blocks is taken as far as it fits in one byte string (MAX_BYTES); failure 5 then
// stands in place of the first block that does not fit. A refused read raises 70, 75,
// 71, 72 or 57.
BlockStream openBlockStream(int fd);
// The next block, always BLOCK_SIZE bytes.
Bytes readBlock(BlockStream& stream);
// Appends the next `count` blocks (none for a count below 1) to `to`, as far as they fit
// beside what it holds. Makes no allocation beyond the growth of `to`.
void appendBlocks(BlockStream& stream, Bytes& to, int count);
// Reads the next `count` blocks into `into`, which has room for those that fit; returns
// the bytes written. Long runs are read straight into `into`, not through the read-ahead.
std::size_t readBlocksInto(BlockStream& stream, Byte* into, int count);
// Reads past the next `count` blocks without keeping them: as readBlocksInto, but the
// bytes go nowhere.
void skipBlocks(BlockStream& stream, int count);
// Closes the file; a second close, or one of a stream never opened, does nothing.
void closeBlockStream(BlockStream& stream);
