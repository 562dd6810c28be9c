// The block stream's way of reading a regular file: a byte that nothing looks at is not
// read, a long run looked into is read only where it is looked at, and when a read finds
// the file on the disk the kernel is told of the ranges to come.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/blocks.h"
#include "base/basics.h"

struct BlockStream;

// The long run last looked into, which stands in the stream's run room only in part: its
// place in the file and in the run room, and which of its blocks have been had.
struct RunReadInPart {
  std::uint64_t at = 0;
  std::size_t size = 0;  // 0: no such run
  Byte* bytes = nullptr;
  std::array<bool, MAX_RUN_BLOCKS> had{};
  bool asked = false;  // its first read has asked whether the file is in memory
};

struct FileReading {
  bool cold = false;              // a read found the file on the disk: planned ranges are announced
  bool cacheUnknown = false;      // the file system cannot tell what of the file is in memory
  std::size_t announcedRuns = 0;  // how far the plan's ranges have been announced to the kernel
  RunReadInPart inPart;
};

// What the stream's core asks of its way of reading (pipe_reading.h answers the same):
// Up to n of the file's bytes from filePosition on, read at that place; a refused read
// fails at the caller's place.
std::size_t readNext(BlockStream& stream, FileReading& file, Byte* into, std::size_t n, const char* at,
                     unsigned line);
// How much a fill of the read-ahead from file offset `at` on takes: all it has room for.
std::size_t aheadRoom(const BlockStream& stream, const FileReading& file, std::uint64_t at);
// Delivers some of the next `n` bytes, none of which the read-ahead holds, into `into`
// (null: they go nowhere), and says how many; or refills the read-ahead and says 0. A byte
// that goes nowhere is not read, and a long run is read straight to its place.
std::size_t readOn(BlockStream& stream, FileReading& file, Byte* into, std::size_t n);
// Passes over the next n bytes, more than the read-ahead holds, without reading them.
void passOver(BlockStream& stream, FileReading& file, std::size_t n);
// The reader has asked for a run it planned (null: one past the plan) with takeBlocks, or
// has given a new plan.
void runAsked(BlockStream& stream, FileReading& file, const PlannedRun* planned);
void runsPlanned(BlockStream& stream, FileReading& file);
// lookIntoBlocks: a long run is read only where haveBytes asks for it.
std::span<const Byte> lookInto(BlockStream& stream, FileReading& file, int count);
// Has bytes `from` to `end` of `run` read, when it is the run read in part.
void haveRange(BlockStream& stream, FileReading& file, std::span<const Byte> run, std::size_t from, std::size_t end);
bool readInPart(const FileReading& file, std::span<const Byte> run);
// The run room is about to take other bytes: the run read in part, if any, is gone.
void runRoomTaken(FileReading& file);
