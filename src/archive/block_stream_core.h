// The block stream's core as its two ways of reading (file_reading, pipe_reading) use it:
// the read-ahead's state and its few steps. For those two files only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/blocks.h"
#include "archive/stream_state.h"
#include "base/basics.h"

constexpr std::size_t BLOCK = static_cast<std::size_t>(BLOCK_SIZE);
// A looked-into run of at least this many bytes that the read-ahead does not hold is read
// straight to where it is wanted, none of it copied out of the read-ahead.
constexpr std::size_t DIRECT_READ = 4096;

// Where a read of the file from offset `at` on goes in a buffer that has IO_ALIGNMENT bytes
// of slack: at the same place within a cache line as the offset has in its page. The kernel
// copies several times slower when the destination lies a little ahead of the source
// within a cache line, and the archive's entries start anywhere.
inline std::size_t slackFor(std::uint64_t at) { return static_cast<std::size_t>(at % IO_ALIGNMENT); }

inline std::size_t heldBytes(const BlockStream& stream) { return stream.bufferEnd - stream.bufferStart; }

// The file's offset of the next byte to be delivered.
inline std::uint64_t position(const BlockStream& stream) { return stream.filePosition - heldBytes(stream); }

inline bool ended(const BlockStream& stream) { return stream.filePosition >= stream.fileEnd; }

// How many of `count` blocks (none for a count below 1) fit behind `held` bytes in one
// byte string.
inline std::size_t blocksThatFit(std::size_t held, int count) {
  const std::size_t wanted = static_cast<std::size_t>(std::max(count, 0));
  return std::min(wanted, held <= MAX_BYTES ? (MAX_BYTES - held) / BLOCK : 0);
}

// The bytes a run of `count` blocks takes: none for a count below 1, and no more than fit
// in one byte string.
inline std::size_t runBytes(int count) { return blocksThatFit(0, count) * BLOCK; }

// The bytes a planned run takes in the file, however many blocks it has: a run past a byte
// string's room fails when it is reached, unless it is passed over whole.
inline std::uint64_t plannedBytes(const PlannedRun& run) {
  return static_cast<std::uint64_t>(std::max<int>(run.blocks, 0)) * BLOCK;
}

// The read-ahead's room and the run room, each had at its first use.
Byte* readAhead(BlockStream& stream);
Byte* runRoom(BlockStream& stream);
// Counts what a read of the file got; a read of nothing is the file's end.
void countRead(BlockStream& stream, std::size_t got);
// One read into the read-ahead, towards holding `want` bytes (at most READ_AHEAD) from the
// next one to be delivered on; the bytes it holds move to its front first.
void fillReadAhead(BlockStream& stream, std::size_t want);
// As fillReadAhead, towards all that the way of reading lets a fill take.
void fillAllAhead(BlockStream& stream);
// The one way bytes leave the stream in order: the next n bytes into `into`, or past them
// when `into` is null, zeros past the file's end.
void takeBytes(BlockStream& stream, Byte* into, std::size_t n);
// Failure 5 in place of the first block of a run of `count` that did not fit, once the
// `fitting` ones are had.
void failPastFit(std::size_t fitting, int count);
// The `fitting` blocks of a run of `count` as bytes the stream holds: a view into the
// read-ahead when it holds them all (a short run finding it empty refills it first), else
// put together in the run room, its long part read straight there.
std::span<const Byte> takeRunView(BlockStream& stream, std::size_t fitting, int count);
// The plan's entry for the run now asked for, or null past the plan's end; the plan
// moves on to the next run.
const PlannedRun* nextPlanned(BlockStream& stream);
