#include "archive/file_reading.h"

#include <algorithm>
#include <cstring>

#include "archive/block_stream_core.h"
#include "platform/io.h"

namespace {

// A looked-into run of at most this many bytes is read whole, together with the planned
// runs near it; a longer one only where it is looked at. A system call costs about what
// copying 8 KiB does here, so shorter gaps are read through.
constexpr std::size_t WHOLE_RUN = 8 * 1024;
constexpr std::size_t SHORT_GAP = 8 * 1024;
// A file on the disk: how many runs ahead the planned ranges are announced to the kernel.
constexpr std::size_t ANNOUNCE_AHEAD = 64;

// For a short looked-into run of `n` bytes that starts at the next byte: how many bytes
// from there on one read should take. The run itself, and the later short runs to be
// looked into, as long as no gap before one is longer than a short gap and all of it fits
// the read-ahead.
std::size_t wholeReadFor(const BlockStream& stream, std::size_t n) {
  std::size_t extent = n;  // ends with the last run taken in
  std::size_t cursor = n;  // where the next planned run starts
  std::size_t gap = 0;
  for (std::size_t k = stream.nextRun; k < stream.plan.size(); ++k) {
    const std::uint64_t size = plannedBytes(stream.plan[k]);
    if (!stream.plan[k].looked) {
      gap += size;
      if (gap > SHORT_GAP) break;
    } else {
      if (size > WHOLE_RUN || cursor + size > READ_AHEAD) break;
      extent = cursor + size;
      gap = 0;
    }
    cursor += size;
  }
  return extent;
}

// A file on the disk: tells the kernel of the ranges that the planned runs to be looked
// into in part will be read at, a batch of runs ahead: a run's first block, which holds
// the song's header, and its last two, where a song's text nearly always stands.
void announcePlanned(BlockStream& stream, FileReading& file, std::uint64_t runEnd) {
  if (file.announcedRuns > stream.nextRun + ANNOUNCE_AHEAD / 2) return;
  std::uint64_t at = runEnd;
  const std::size_t last = std::min(stream.plan.size(), stream.nextRun + ANNOUNCE_AHEAD);
  for (std::size_t k = stream.nextRun; k < last; ++k) {
    const std::uint64_t size = plannedBytes(stream.plan[k]);
    if (k >= file.announcedRuns && stream.plan[k].looked && size > WHOLE_RUN) {
      announceRead(stream.fd, at, BLOCK);
      announceRead(stream.fd, at + size - 2 * BLOCK, 2 * BLOCK);
    }
    at += size;
  }
  file.announcedRuns = last;
}

// n bytes from offset `at` into `into`, zeros past the file's end. A run's first read
// asks whether the bytes are in memory; when they are not, the file is on the disk, and
// from then on the planned ranges are announced before they are needed. The run's later
// reads are plain, since a plain read costs a tenth less than one that asks (0.59 against
// 0.65 µs, warm): a run whose start is in memory nearly always is whole, and where it is
// not, the next run's first read finds the file on the disk.
void readSparse(BlockStream& stream, FileReading& file, Byte* into, std::size_t n, std::uint64_t at) {
  RunReadInPart& run = file.inPart;
  std::size_t done = 0;
  if (!file.cold && !file.cacheUnknown && !run.asked && at < stream.fileEnd) {
    run.asked = true;
    const std::size_t got = readCachedAt(stream.fd, {into, n}, at);
    if (got == NOT_CACHED) {
      file.cold = true;
      announcePlanned(stream, file, run.at + run.size);
    } else if (got == CANNOT_ASK) {
      file.cacheUnknown = true;
    } else {
      done = got;
      if (got == 0) stream.fileEnd = std::min(stream.fileEnd, at);
    }
  }
  while (done < n && at + done < stream.fileEnd) {
    const std::size_t got = readSomeAt(stream.fd, {into + done, n - done}, at + done);
    if (got == 0) stream.fileEnd = at + done;
    done += got;
  }
  if (done < n) std::memset(into + done, 0, n - done);
}

}  // namespace

std::size_t readNext(BlockStream& stream, FileReading&, Byte* into, std::size_t n, const char* at, unsigned line) {
  return readSomeAt(stream.fd, {into, n}, stream.filePosition, at, line);
}

std::size_t aheadRoom(const BlockStream&, const FileReading&, std::uint64_t) { return READ_AHEAD; }

std::size_t readOn(BlockStream& stream, FileReading& file, Byte* into, std::size_t n) {
  if (!into) {
    stream.filePosition += n;
    return n;
  }
  if (n < DIRECT_READ) {
    fillAllAhead(stream);
    return 0;
  }
  const std::size_t got = readNext(stream, file, into, n, __builtin_FILE(), __builtin_LINE());
  countRead(stream, got);
  return got;
}

void passOver(BlockStream& stream, FileReading&, std::size_t n) {
  stream.filePosition += n - heldBytes(stream);
  stream.bufferStart = stream.bufferEnd;
}

void runAsked(BlockStream&, FileReading&, const PlannedRun*) {}

void runsPlanned(BlockStream&, FileReading& file) { file.announcedRuns = 0; }

std::span<const Byte> lookInto(BlockStream& stream, FileReading& file, int count) {
  nextPlanned(stream);
  RunReadInPart& run = file.inPart;
  run.size = 0;
  const std::size_t fitting = blocksThatFit(0, count);
  const std::size_t n = fitting * BLOCK;
  const std::size_t held = heldBytes(stream);
  if (held < n && n <= WHOLE_RUN && !ended(stream)) fillReadAhead(stream, wholeReadFor(stream, n));
  if (heldBytes(stream) >= n || n <= WHOLE_RUN) return takeRunView(stream, fitting, count);
  // A long run: read only where it is looked at. What the read-ahead holds of its start is
  // had already.
  const std::uint64_t at = position(stream);
  Byte* const into = runRoom(stream) + slackFor(at);
  const std::size_t kept = std::min(held, n);
  if (kept > 0) std::memcpy(into, stream.buffer->bytes + stream.bufferStart, kept);
  run.had.fill(false);
  run.asked = false;
  for (std::size_t b = 0; (b + 1) * BLOCK <= kept; ++b) run.had[b] = true;
  run.at = at;
  run.size = n;
  run.bytes = into;
  stream.bufferStart += kept;
  if (kept < n) stream.filePosition = at + n;
  if (file.cold) announcePlanned(stream, file, at + n);
  failPastFit(fitting, count);
  return std::span<const Byte>(into, n);
}

bool readInPart(const FileReading& file, std::span<const Byte> run) {
  return file.inPart.size > 0 && run.data() == file.inPart.bytes;
}

void haveRange(BlockStream& stream, FileReading& file, std::span<const Byte> run, std::size_t from, std::size_t end) {
  if (!readInPart(file, run)) return;
  RunReadInPart& part = file.inPart;
  const std::size_t lastBlock = (end - 1) / BLOCK;
  for (std::size_t b = from / BLOCK; b <= lastBlock; ++b) {
    if (part.had[b]) continue;
    // The blocks not yet had from here to the last one wanted, in one read.
    std::size_t upTo = b + 1;
    while (upTo <= lastBlock && !part.had[upTo]) ++upTo;
    const std::size_t bytes = std::min(upTo * BLOCK, part.size) - b * BLOCK;
    readSparse(stream, file, part.bytes + b * BLOCK, bytes, part.at + b * BLOCK);
    std::fill(part.had.begin() + static_cast<std::ptrdiff_t>(b), part.had.begin() + static_cast<std::ptrdiff_t>(upTo),
              true);
    b = upTo - 1;
  }
}

void runRoomTaken(FileReading& file) { file.inPart.size = 0; }
