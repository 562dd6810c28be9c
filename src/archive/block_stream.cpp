#include "archive/block_stream.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include "archive/block_stream_core.h"
#include "base/ends.h"
#include "platform/io.h"

namespace {

// Asks the stream's way of reading: `ask` is called with the stream and the reading's
// own state, whichever it is.
template <typename Ask>
decltype(auto) askReading(BlockStream& stream, Ask ask) {
  return std::visit([&](auto& reading) -> decltype(auto) { return ask(stream, reading); }, stream.reading);
}

// Takes the `fitting` blocks of a run of `count` that fit, as takeBytes does, and then
// raises failure 5 in place of the first block that did not fit.
void takeRun(BlockStream& stream, Byte* into, std::size_t fitting, int count) {
  takeBytes(stream, into, fitting * BLOCK);
  failPastFit(fitting, count);
}

}  // namespace

Byte* readAhead(BlockStream& stream) {
  if (!stream.buffer) stream.buffer.reset(new IoBuffer<READ_AHEAD + IO_ALIGNMENT>);
  return stream.buffer->bytes;
}

Byte* runRoom(BlockStream& stream) {
  if (!stream.runRoom) stream.runRoom.reset(new IoBuffer<MAX_BYTES + IO_ALIGNMENT>);
  return stream.runRoom->bytes;
}

void countRead(BlockStream& stream, std::size_t got) {
  stream.filePosition += got;
  if (got == 0) stream.fileEnd = stream.filePosition;
}

void fillReadAhead(BlockStream& stream, std::size_t want) {
  Byte* const ahead = readAhead(stream);
  const std::size_t held = heldBytes(stream);
  const std::size_t slack = slackFor(position(stream));
  if (held > 0 && stream.bufferStart != slack) std::memmove(ahead + slack, ahead + stream.bufferStart, held);
  stream.bufferStart = slack;
  stream.bufferEnd = slack + held;
  want = std::min(want, READ_AHEAD);
  if (held >= want || ended(stream)) return;
  const std::size_t got = askReading(stream, [&](BlockStream& s, auto& reading) {
    return readNext(s, reading, ahead + s.bufferEnd, want - held, __builtin_FILE(), __builtin_LINE());
  });
  stream.bufferEnd += got;
  countRead(stream, got);
}

void fillAllAhead(BlockStream& stream) {
  fillReadAhead(stream, askReading(stream, [](const BlockStream& s, const auto& reading) {
                  return aheadRoom(s, reading, s.filePosition);
                }));
}

// The read-ahead is refilled only once it is empty, so its bytes never move. Short reads
// (pipes, signals) are read on; a read of 0 bytes is the end, and after it the file is
// not asked again. How the bytes the read-ahead does not hold are had is the way of
// reading's.
void takeBytes(BlockStream& stream, Byte* into, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const std::size_t held = heldBytes(stream);
    if (held > 0) {
      const std::size_t part = std::min(n - done, held);
      if (into) std::memcpy(into + done, stream.buffer->bytes + stream.bufferStart, part);
      stream.bufferStart += part;
      done += part;
      continue;
    }
    if (ended(stream)) break;
    Byte* const to = into ? into + done : nullptr;
    done += askReading(stream, [&](BlockStream& s, auto& reading) { return readOn(s, reading, to, n - done); });
  }
  if (into && done < n) std::memset(into + done, 0, n - done);
}

void failPastFit(std::size_t fitting, int count) {
  if (fitting < static_cast<std::size_t>(std::max(count, 0))) raiseFailure(Failure::OUT_OF_RANGE);
}

std::span<const Byte> takeRunView(BlockStream& stream, std::size_t fitting, int count) {
  const std::size_t n = fitting * BLOCK;
  if (n > 0 && n < DIRECT_READ && heldBytes(stream) == 0 && !ended(stream)) fillAllAhead(stream);
  const std::size_t held = heldBytes(stream);
  const Byte* start = nullptr;
  if (held >= n) {
    // Held whole: the view is all, and the read-ahead moves past it at once, as takeBytes
    // would move it without copying (a call less for every run looked into, 1 % of a Long
    // run over many small songs). ReadBlocks.ARandomMixOfRunsDeliversTheFileInOrder holds
    // the two equal.
    if (n > 0) start = stream.buffer->bytes + stream.bufferStart;
    stream.bufferStart += n;
    failPastFit(fitting, count);
  } else {
    // Placed as the file has the run's first byte, so that the part read straight from
    // the file lies as it does there.
    askReading(stream, [](BlockStream&, auto& reading) { runRoomTaken(reading); });
    Byte* const into = runRoom(stream) + slackFor(position(stream));
    start = into;
    takeRun(stream, into, fitting, count);
  }
  return std::span<const Byte>(start, n);
}

const PlannedRun* nextPlanned(BlockStream& stream) {
  const std::size_t k = stream.nextRun++;
  return k < stream.plan.size() ? &stream.plan[k] : nullptr;
}

BlockStream openBlockStream(int fd) {
  BlockStream stream;
  stream.fd = fd;
  struct stat status {};
  if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    stream.reading = FileReading{};
    stream.sizeAtOpening = static_cast<std::uint64_t>(status.st_size);
  }
  return stream;
}

std::uint64_t streamPosition(const BlockStream& stream) { return position(stream); }

std::uint64_t bytesMissingBefore(const BlockStream& stream, std::uint64_t at) {
  const std::uint64_t end = std::min(stream.sizeAtOpening, stream.fileEnd);
  return end < at ? at - end : 0;
}

BlockStream openRegularFileStream(int fd, std::uint64_t size) {
  BlockStream stream;
  stream.fd = fd;
  stream.reading = FileReading{};
  stream.fileEnd = size;
  stream.sizeAtOpening = size;
  return stream;
}

Bytes readBlock(BlockStream& stream) {
  Bytes block(BLOCK);
  takeBytes(stream, block.data(), BLOCK);
  return block;
}

void appendBlocks(BlockStream& stream, Bytes& to, int count) {
  const std::size_t old = to.size();
  const std::size_t fitting = blocksThatFit(old, count);
  to.resize(old + fitting * BLOCK);
  takeRun(stream, to.data() + old, fitting, count);
}

std::span<const Byte> takeBlocks(BlockStream& stream, int count) {
  const PlannedRun* planned = nextPlanned(stream);
  askReading(stream, [planned](BlockStream& s, auto& reading) { runAsked(s, reading, planned); });
  return takeRunView(stream, blocksThatFit(0, count), count);
}

std::span<const Byte> takeBlocksBehind(BlockStream& stream, std::size_t held, int count) {
  return takeRunView(stream, blocksThatFit(held, count), count);
}

void skipBlocks(BlockStream& stream, int count) {
  ++stream.nextRun;
  // A run that the read-ahead holds is passed over at once, and any other as the way of
  // reading passes over it, without takeBytes's loop (5 % of the instructions on an
  // archive of 1,700 one-block entries, all passed over in the Short format).
  // ReadBlocks.ARandomMixOfRunsDeliversTheFileInOrder holds the two equal.
  const std::size_t n = static_cast<std::size_t>(std::max(count, 0)) * BLOCK;
  if (n <= heldBytes(stream)) {
    stream.bufferStart += n;
    return;
  }
  askReading(stream, [n](BlockStream& s, auto& reading) { passOver(s, reading, n); });
}

void planRuns(BlockStream& stream, std::span<const PlannedRun> plan) {
  stream.plan.assign(plan.begin(), plan.end());
  stream.nextRun = 0;
  askReading(stream, [](BlockStream& s, auto& reading) { runsPlanned(s, reading); });
}

std::span<const Byte> lookIntoBlocks(BlockStream& stream, int count) {
  return askReading(stream, [count](BlockStream& s, auto& reading) { return lookInto(s, reading, count); });
}

bool readInPart(const BlockStream& stream, std::span<const Byte> run) {
  return std::visit([run](const auto& reading) { return readInPart(reading, run); }, stream.reading);
}

std::span<const Byte> haveBytes(BlockStream& stream, std::span<const Byte> run, std::size_t from, std::size_t n) {
  const std::size_t end = std::min(run.size(), from + std::min(n, run.size()));
  if (from >= end) return {};
  askReading(stream, [&](BlockStream& s, auto& reading) { haveRange(s, reading, run, from, end); });
  return run.subspan(from, end - from);
}

void closeBlockStream(BlockStream& stream) {
  closeQuietly(stream.fd);
  stream.fd = -1;
  stream.fileEnd = 0;
  stream.filePosition = 0;
  stream.bufferStart = stream.bufferEnd = 0;
  stream.buffer.reset();
  stream.runRoom.reset();
  stream.plan.clear();
  stream.reading = PipeReading{};
}
