// The archive read forward in blocks of BLOCK_SIZE bytes, zero-filled past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/basics.h"

constexpr int BLOCK_SIZE = 254;
// The stream reads the file in pieces of this size and hands out blocks from them.
constexpr std::size_t READ_AHEAD = 64 * 1024;
// A run of at least this many bytes that the read-ahead does not hold is read straight to
// where it is wanted.
constexpr std::size_t DIRECT_READ = 4096;

struct BlockStream {
  int fd = -1;                  // open from the archive's opening to its close
  bool ended = false;           // the file has given its last byte; nothing more is read
  std::uint64_t filePosition = 0;  // bytes had from the file so far
  std::uint64_t aheadLimit = UINT64_MAX;  // the read-ahead takes no byte from here on
  // Read-ahead of the stream's own (the stream never seeks), had at the first read. Left
  // uninitialised: only bytes that a read filled are handed out. The slack lets each fill
  // start where the kernel copies fastest (see takeBytes).
  std::unique_ptr<IoBuffer<READ_AHEAD + IO_ALIGNMENT>> buffer;
  std::size_t bufferStart = 0;  // the bytes from bufferStart to bufferEnd are not yet delivered
  std::size_t bufferEnd = 0;
  // Where takeBlocks puts a run that the read-ahead does not hold whole; had when first
  // needed.
  std::unique_ptr<IoBuffer<MAX_BYTES + IO_ALIGNMENT>> run;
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
// The next `count` blocks, as far as they fit, as bytes that the stream holds until its
// next read or close: a view into the read-ahead when it holds them all (a short run that
// finds it empty refills it first), else a run put together in the stream's own room,
// its long part read straight there.
std::span<const Byte> takeBlocks(BlockStream& stream, int count);
// As takeBlocks, for blocks that are to stand behind `held` bytes in one byte string: as
// many as fit there are taken, as appendBlocks takes them.
std::span<const Byte> takeBlocksBehind(BlockStream& stream, std::size_t held, int count);
// Reads past the next `count` blocks without keeping them: as takeBlocks, but the bytes
// go nowhere.
void skipBlocks(BlockStream& stream, int count);
// The bytes a run of `count` blocks takes: none for a count below 1, and no more than fit
// in one byte string.
std::size_t runBytes(int count);
// From here on, until the next call, the read-ahead takes no byte past the next `bytes`
// of the file after those delivered: a long run that starts there is then read straight
// to its place, none of it copied out of the read-ahead. Only how the file is read
// changes, never what is delivered.
void limitReadAhead(BlockStream& stream, std::uint64_t bytes);
// Closes the file; a second close, or one of a stream never opened, does nothing.
void closeBlockStream(BlockStream& stream);
