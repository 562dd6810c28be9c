// The block, the run and the plan: what the block stream and its two ways of reading the
// file share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/basics.h"

constexpr int BLOCK_SIZE = 254;
// The most blocks a run holds: as many as fit in one byte string.
constexpr std::size_t MAX_RUN_BLOCKS = MAX_BYTES / BLOCK_SIZE;
// The stream reads the file in pieces of at most this size and hands out blocks from them.
constexpr std::size_t READ_AHEAD = 64 * 1024;

// What the reader will do with a run of blocks, in the order it asks for them: look into
// its bytes (lookIntoBlocks) or pass over it (skipBlocks).
struct PlannedRun {
  std::int16_t blocks = 0;
  bool looked = false;
};
