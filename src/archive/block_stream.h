// The archive read forward in blocks of BLOCK_SIZE bytes, zero-filled past its end.
#pragma once

#include <cstdint>

#include "run/basics.h"

constexpr int BLOCK_SIZE = 254;

struct BlockStream {
  int fd = -1;                // open from the archive's opening to its close
  std::uint32_t byteCount = 0;  // bytes really obtained from the file so far
  bool ended = false;         // the file has given its last byte
  Bytes buffer;               // read-ahead of the stream's own; the stream never seeks
  std::size_t bufferStart = 0;
};

BlockStream openBlockStream(int fd);
// The next block, always BLOCK_SIZE bytes. Raises 70, 75, 71, 72 or 57.
Bytes readBlock(BlockStream& stream);
// Appends the next block to `to`; failure 5 when it would outgrow a byte string.
void appendBlock(BlockStream& stream, Bytes& to);
void closeBlockStream(BlockStream& stream);
