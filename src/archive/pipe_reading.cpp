#include "archive/pipe_reading.h"

#include <algorithm>

#include "archive/block_stream.h"
#include "archive/block_stream_core.h"
#include "platform/io.h"

namespace {

// Whether a planned run is read straight to its place.
bool readsDirect(const PlannedRun& run) { return run.looked && runBytes(run.blocks) >= DIRECT_READ; }

// The bytes of the planned runs from `from` on that come before the next one read straight
// to its place (or before the plan's end).
std::uint64_t bytesBeforeDirect(const BlockStream& stream, std::size_t from) {
  std::uint64_t bytes = 0;
  for (std::size_t k = from; k < stream.plan.size() && !readsDirect(stream.plan[k]); ++k)
    bytes += plannedBytes(stream.plan[k]);
  return bytes;
}

// The read-ahead takes no byte past the next `bytes` of the file after those delivered. A
// long run that starts there is then read straight to its place.
void limitReadAhead(const BlockStream& stream, PipeReading& pipe, std::uint64_t bytes) {
  pipe.aheadLimit = position(stream) + bytes;
}

}  // namespace

std::size_t readNext(BlockStream& stream, PipeReading&, Byte* into, std::size_t n, const char* at, unsigned line) {
  return readSome(stream.fd, {into, n}, at, line);
}

// All the read-ahead has room for, but not past the limit ahead of it. A limit already
// reached or passed holds no longer.
std::size_t aheadRoom(const BlockStream&, const PipeReading& pipe, std::uint64_t at) {
  if (pipe.aheadLimit <= at) return READ_AHEAD;
  return static_cast<std::size_t>(std::min<std::uint64_t>(READ_AHEAD, pipe.aheadLimit - at));
}

std::size_t readOn(BlockStream& stream, PipeReading& pipe, Byte* into, std::size_t n) {
  if (!into || n < DIRECT_READ) {
    fillAllAhead(stream);
    return 0;
  }
  // A long run goes straight to its place, saving a copy, and the same call refills the
  // read-ahead with what follows it, for the next entries. The read-ahead's part stops
  // where the limit is: at a long run's start it takes nothing, so that that run too is
  // read straight to its place.
  const std::uint64_t after = stream.filePosition + n;
  const std::size_t ahead = slackFor(after);
  const std::size_t room = pipe.aheadLimit == after ? 0 : aheadRoom(stream, pipe, after);
  const std::size_t got = readSomeScattered(stream.fd, {into, n}, {readAhead(stream) + ahead, room});
  stream.bufferStart = ahead;
  stream.bufferEnd = ahead + (got > n ? got - n : 0);
  countRead(stream, got);
  return std::min(got, n);
}

void passOver(BlockStream& stream, PipeReading&, std::size_t n) { takeBytes(stream, nullptr, n); }

void runAsked(BlockStream& stream, PipeReading& pipe, const PlannedRun* planned) {
  if (planned && readsDirect(*planned))
    limitReadAhead(stream, pipe, plannedBytes(*planned) + bytesBeforeDirect(stream, stream.nextRun));
}

void runsPlanned(BlockStream& stream, PipeReading& pipe) {
  limitReadAhead(stream, pipe, bytesBeforeDirect(stream, 0));
}

std::span<const Byte> lookInto(BlockStream& stream, PipeReading&, int count) { return takeBlocks(stream, count); }
