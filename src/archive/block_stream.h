// The archive read forward in blocks of BLOCK_SIZE bytes, zero-filled past its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/basics.h"

constexpr int BLOCK_SIZE = 254;
// The stream reads the file in pieces of this size and hands out blocks from them.
constexpr std::size_t READ_AHEAD = 64 * 1024;

struct BlockStream {
  int fd = -1;                  // open from the archive's opening to its close
  std::uint32_t byteCount = 0;  // bytes of the file delivered in blocks so far
  bool ended = false;           // the file has given its last byte; nothing more is read
  Bytes buffer;                 // read-ahead of the stream's own; the stream never seeks
  std::size_t bufferStart = 0;  // the bytes from bufferStart to bufferEnd are not yet delivered
  std::size_t bufferEnd = 0;
};

BlockStream openBlockStream(int fd);
// The next block, always BLOCK_SIZE bytes. Raises 70, 75, 71, 72 or 57.
Bytes readBlock(BlockStream& stream);
// Appends the next block to `to`; failure 5 when it would outgrow a byte string, else
// as readBlock. Makes no allocation beyond the growth of `to`.
void appendBlock(BlockStream& stream, Bytes& to);
// Reads the next `count` blocks (at most as many as a byte string holds) into `into`,
// which has room for them, zero bytes past the file's end; returns the bytes written.
// Failure 5 in place of the block that would outgrow a byte string, else as readBlock.
// Long runs of the file are read straight into `into`, not through the read-ahead.
std::size_t readBlocksInto(BlockStream& stream, Byte* into, int count);
// Reads past the next `count` blocks without keeping them, as appending them to an empty
// byte string and dropping it would: failure 5 in place of the block that would outgrow
// the byte string, else as readBlock.
void skipBlocks(BlockStream& stream, int count);
// Closes the file; a second close, or one of a stream never opened, does nothing.
void closeBlockStream(BlockStream& stream);
