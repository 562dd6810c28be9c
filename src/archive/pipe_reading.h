// The block stream's way of reading anything that is no regular file (a pipe, a terminal):
// forward through, every byte read. A long run looked into goes straight to its place,
// and the read-ahead stops in front of it so that it can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/blocks.h"
#include "base/basics.h"

struct BlockStream;

struct PipeReading {
  std::uint64_t aheadLimit = UINT64_MAX;  // the read-ahead takes no byte from here on
};

// What the stream's core asks of its way of reading, as file_reading.h tells: here every
// byte is read where it stands, and a run is looked into whole.
std::size_t readNext(BlockStream& stream, PipeReading& pipe, Byte* into, std::size_t n, const char* at,
                     unsigned line);
std::size_t aheadRoom(const BlockStream& stream, const PipeReading& pipe, std::uint64_t at);
std::size_t readOn(BlockStream& stream, PipeReading& pipe, Byte* into, std::size_t n);
void passOver(BlockStream& stream, PipeReading& pipe, std::size_t n);
void runAsked(BlockStream& stream, PipeReading& pipe, const PlannedRun* planned);
void runsPlanned(BlockStream& stream, PipeReading& pipe);
std::span<const Byte> lookInto(BlockStream& stream, PipeReading& pipe, int count);
inline void haveRange(BlockStream&, PipeReading&, std::span<const Byte>, std::size_t, std::size_t) {}
inline bool readInPart(const PipeReading&, std::span<const Byte>) { return false; }
inline void runRoomTaken(PipeReading&) {}
