#include "archive/block_stream.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include "platform/io.h"
#include "base/ends.h"

namespace {

constexpr std::size_t BLOCK = static_cast<std::size_t>(BLOCK_SIZE);
// Not seekable: a looked-into run of at least this many bytes that the read-ahead does not
// hold is read straight to where it is wanted, none of it copied out of the read-ahead.
constexpr std::size_t DIRECT_READ = 4096;
// A regular file: a looked-into run of at most this many bytes is read whole, together
// with the planned runs near it; a longer one only where it is looked at. A system call
// costs about what copying 8 KiB does here, so shorter gaps are read through.
constexpr std::size_t WHOLE_RUN = 8 * 1024;
constexpr std::size_t SHORT_GAP = 8 * 1024;
// A file on the disk: how many runs ahead the planned ranges are announced to the kernel.
constexpr std::size_t ANNOUNCE_AHEAD = 64;

// Where a read of the file from offset `at` on goes in a buffer that has IO_ALIGNMENT bytes
// of slack: at the same place within a cache line as the offset has in its page. The kernel
// copies several times slower when the destination lies a little ahead of the source
// within a cache line, and the archive's entries start anywhere.
std::size_t slackFor(std::uint64_t at) { return static_cast<std::size_t>(at % IO_ALIGNMENT); }

std::size_t heldBytes(const BlockStream& stream) { return stream.bufferEnd - stream.bufferStart; }

// The file's offset of the next byte to be delivered.
std::uint64_t position(const BlockStream& stream) { return stream.filePosition - heldBytes(stream); }

bool ended(const BlockStream& stream) { return stream.filePosition >= stream.fileEnd; }

// How many of `count` blocks (none for a count below 1) fit behind `held` bytes in one
// byte string.
std::size_t blocksThatFit(std::size_t held, int count) {
  const std::size_t wanted = static_cast<std::size_t>(std::max(count, 0));
  return std::min(wanted, held <= MAX_BYTES ? (MAX_BYTES - held) / BLOCK : 0);
}

// The bytes a run of `count` blocks takes: none for a count below 1, and no more than fit
// in one byte string.
std::size_t runBytes(int count) { return blocksThatFit(0, count) * BLOCK; }

// The bytes a planned run takes in the file, however many blocks it has: a run past a byte
// string's room fails when it is reached, unless it is passed over whole.
std::uint64_t plannedBytes(const PlannedRun& run) {
  return static_cast<std::uint64_t>(std::max<int>(run.blocks, 0)) * BLOCK;
}

// The read-ahead's room, had at the first read.
Byte* readAhead(BlockStream& stream) {
  if (!stream.buffer) stream.buffer.reset(new IoBuffer<READ_AHEAD + IO_ALIGNMENT>);
  return stream.buffer->bytes;
}

// Counts what a read of the file got; a read of nothing is the file's end.
void countRead(BlockStream& stream, std::size_t got) {
  stream.filePosition += got;
  stream.bytesRead += got;
  if (got == 0) stream.fileEnd = stream.filePosition;
}

// Up to n of the file's bytes from filePosition on: a regular file is read at that place,
// anything else where it stands, which is the same place. A refused read fails at the
// caller's place either way.
std::size_t readFile(BlockStream& stream, Byte* into, std::size_t n, const char* file = __builtin_FILE(),
                     unsigned line = __builtin_LINE()) {
  return stream.seekable ? readSomeAt(stream.fd, {into, n}, stream.filePosition, file, line)
                         : readSome(stream.fd, {into, n}, file, line);
}

// How much a fill of the read-ahead from file offset `at` on takes: all it has room for,
// but not past the limit ahead of it. A limit already reached or passed holds no longer.
std::size_t aheadRoom(const BlockStream& stream, std::uint64_t at) {
  if (stream.aheadLimit <= at) return READ_AHEAD;
  return static_cast<std::size_t>(std::min<std::uint64_t>(READ_AHEAD, stream.aheadLimit - at));
}

// One read into the read-ahead, towards holding `want` bytes (at most READ_AHEAD) from the
// next one to be delivered on; the bytes it holds move to its front first.
void fillReadAhead(BlockStream& stream, std::size_t want) {
  Byte* const ahead = readAhead(stream);
  const std::size_t held = heldBytes(stream);
  const std::size_t slack = slackFor(position(stream));
  if (held > 0 && stream.bufferStart != slack) std::memmove(ahead + slack, ahead + stream.bufferStart, held);
  stream.bufferStart = slack;
  stream.bufferEnd = slack + held;
  want = std::min(want, READ_AHEAD);
  if (held >= want || ended(stream)) return;
  const std::size_t got = readFile(stream, ahead + stream.bufferEnd, want - held);
  stream.bufferEnd += got;
  countRead(stream, got);
}

// The one way bytes leave the stream in order: the next n bytes of the file into `into`,
// or past them when `into` is null, with zero bytes in place of those past the file's end.
// The read-ahead is refilled only once it is empty, so its bytes never move. Short reads
// (pipes, signals) are read on; a read of 0 bytes is the end, and after it the file is
// not asked again. A regular file is not read where the bytes go nowhere.
void takeBytes(BlockStream& stream, Byte* into, std::size_t n) {
  stream.sparseSize = 0;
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
    const std::size_t rest = n - done;
    if (!into && stream.seekable) {
      stream.filePosition += rest;
      return;
    }
    if (into && rest >= DIRECT_READ && stream.seekable) {
      const std::size_t got = readFile(stream, into + done, rest);
      done += got;
      countRead(stream, got);
    } else if (into && rest >= DIRECT_READ) {
      // A long run goes straight to its place, saving a copy, and the same call refills
      // the read-ahead with what follows it, for the next entries.
      // The read-ahead's part stops where the limit is: at a long run's start it takes
      // nothing, so that that run too is read straight to its place.
      const std::uint64_t after = stream.filePosition + rest;
      const std::size_t ahead = slackFor(after);
      const std::size_t room = stream.aheadLimit == after ? 0 : aheadRoom(stream, after);
      const std::size_t got = readSomeScattered(stream.fd, {into + done, rest}, {readAhead(stream) + ahead, room});
      done += std::min(got, rest);
      stream.bufferStart = ahead;
      stream.bufferEnd = ahead + (got > rest ? got - rest : 0);
      countRead(stream, got);
    } else {
      fillReadAhead(stream, aheadRoom(stream, stream.filePosition));
    }
  }
  if (into && done < n) std::memset(into + done, 0, n - done);
}

// Failure 5 in place of the first block of a run of `count` that did not fit, once the
// `fitting` ones are had: at one place, however the run was read.
void failPastFit(std::size_t fitting, int count) {
  if (fitting < static_cast<std::size_t>(std::max(count, 0))) raiseFailure(Failure::OUT_OF_RANGE);
}

// Takes the `fitting` blocks of a run of `count` that fit, as takeBytes does, and then
// raises failure 5 in place of the first block that did not fit. Returns the bytes taken.
std::size_t takeRun(BlockStream& stream, Byte* into, std::size_t fitting, int count) {
  takeBytes(stream, into, fitting * BLOCK);
  failPastFit(fitting, count);
  return fitting * BLOCK;
}

Byte* runRoom(BlockStream& stream) {
  if (!stream.runRoom) stream.runRoom.reset(new IoBuffer<MAX_BYTES + IO_ALIGNMENT>);
  return stream.runRoom->bytes;
}

// The `fitting` blocks of a run of `count` as bytes the stream holds, as takeRun takes
// them: a view into the read-ahead when it holds them all (a short run finding it empty
// refills it first), else put together in runRoom, its long part read straight there.
std::span<const Byte> takeRunView(BlockStream& stream, std::size_t fitting, int count) {
  const std::size_t n = fitting * BLOCK;
  if (n > 0 && n < DIRECT_READ && heldBytes(stream) == 0 && !ended(stream))
    fillReadAhead(stream, aheadRoom(stream, stream.filePosition));
  const std::size_t held = heldBytes(stream);
  const Byte* start = nullptr;
  if (held >= n) {
    if (n > 0) start = stream.buffer->bytes + stream.bufferStart;
    takeRun(stream, nullptr, fitting, count);
  } else {
    // Placed as the file has the run's first byte, so that the part read straight from
    // the file lies as it does there.
    Byte* const into = runRoom(stream) + slackFor(position(stream));
    start = into;
    takeRun(stream, into, fitting, count);
  }
  return std::span<const Byte>(start, n);
}

// The plan's entry for the run now asked for, or null past the plan's end; the plan
// moves on to the next run.
const PlannedRun* nextPlanned(BlockStream& stream) {
  const std::size_t k = stream.nextRun++;
  return k < stream.plan.size() ? &stream.plan[k] : nullptr;
}

// Not seekable: whether a planned run is read straight to its place.
bool readsDirect(const PlannedRun& run) { return run.looked && runBytes(run.blocks) >= DIRECT_READ; }

// Not seekable: the bytes of the planned runs from `from` on that come before the next
// one read straight to its place (or before the plan's end).
std::uint64_t bytesBeforeDirect(const BlockStream& stream, std::size_t from) {
  std::uint64_t bytes = 0;
  for (std::size_t k = from; k < stream.plan.size() && !readsDirect(stream.plan[k]); ++k)
    bytes += plannedBytes(stream.plan[k]);
  return bytes;
}

// Not seekable: the read-ahead takes no byte past the next `bytes` of the file after those
// delivered. A long run that starts there is then read straight to its place.
void limitReadAhead(BlockStream& stream, std::uint64_t bytes) { stream.aheadLimit = position(stream) + bytes; }

// A regular file, for a short looked-into run of `n` bytes that starts at the next byte:
// how many bytes from there on one read should take. The run itself, and the later short
// runs to be looked into, as long as no gap before one is longer than a short gap and all
// of it fits the read-ahead.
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
void announcePlanned(BlockStream& stream, std::uint64_t runEnd) {
  if (stream.announcedRuns > stream.nextRun + ANNOUNCE_AHEAD / 2) return;
  std::uint64_t at = runEnd;
  const std::size_t last = std::min(stream.plan.size(), stream.nextRun + ANNOUNCE_AHEAD);
  for (std::size_t k = stream.nextRun; k < last; ++k) {
    const std::uint64_t size = plannedBytes(stream.plan[k]);
    if (k >= stream.announcedRuns && stream.plan[k].looked && size > WHOLE_RUN) {
      announceRead(stream.fd, at, BLOCK);
      announceRead(stream.fd, at + size - 2 * BLOCK, 2 * BLOCK);
    }
    at += size;
  }
  stream.announcedRuns = last;
}

// A regular file: n bytes from offset `at` into `into`, zeros past the file's end. A
// run's first read asks whether the bytes are in memory; when they are not, the file is on
// the disk, and from then on the planned ranges are announced before they are needed. The
// run's later reads are plain, since a plain read costs a tenth less than one that asks
// (0.59 against 0.65 µs, warm): a run whose start is in memory nearly always is whole, and
// where it is not, the next run's first read finds the file on the disk.
void readSparse(BlockStream& stream, Byte* into, std::size_t n, std::uint64_t at) {
  std::size_t done = 0;
  if (!stream.cold && !stream.cacheUnknown && !stream.sparseAsked && at < stream.fileEnd) {
    stream.sparseAsked = true;
    const std::size_t got = readCachedAt(stream.fd, {into, n}, at);
    if (got == NOT_CACHED) {
      stream.cold = true;
      announcePlanned(stream, stream.sparseAt + stream.sparseSize);
    } else if (got == CANNOT_ASK) {
      stream.cacheUnknown = true;
    } else {
      stream.bytesRead += got;
      done = got;
      if (got == 0) stream.fileEnd = std::min(stream.fileEnd, at);
    }
  }
  while (done < n && at + done < stream.fileEnd) {
    const std::size_t got = readSomeAt(stream.fd, {into + done, n - done}, at + done);
    stream.bytesRead += got;
    if (got == 0) stream.fileEnd = at + done;
    done += got;
  }
  if (done < n) std::memset(into + done, 0, n - done);
}

}  // namespace

BlockStream openBlockStream(int fd) {
  BlockStream stream;
  stream.fd = fd;
  struct stat status {};
  stream.seekable = fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  return stream;
}

BlockStream openRegularFileStream(int fd, std::uint64_t size) {
  BlockStream stream;
  stream.fd = fd;
  stream.seekable = true;
  stream.fileEnd = size;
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
  if (planned && readsDirect(*planned) && !stream.seekable)
    limitReadAhead(stream, plannedBytes(*planned) + bytesBeforeDirect(stream, stream.nextRun));
  return takeRunView(stream, blocksThatFit(0, count), count);
}

std::span<const Byte> takeBlocksBehind(BlockStream& stream, std::size_t held, int count) {
  return takeRunView(stream, blocksThatFit(held, count), count);
}

void skipBlocks(BlockStream& stream, int count) {
  ++stream.nextRun;
  // A run held by the read-ahead, or any run in a regular file, as every run passed over
  // in a listing of the Short format is, is passed over at once, without takeBytes's loop
  // (5 % of the instructions on an archive of 1,700 one-block entries).
  // ReadBlocks.ARandomMixOfRunsDeliversTheFileInOrder holds the two equal.
  const std::size_t n = static_cast<std::size_t>(std::max(count, 0)) * BLOCK;
  const std::size_t held = heldBytes(stream);
  if (n <= held) {
    stream.bufferStart += n;
  } else if (stream.seekable) {
    stream.sparseSize = 0;
    stream.bufferStart = stream.bufferEnd;
    stream.filePosition += n - held;
  } else {
    takeBytes(stream, nullptr, n);
  }
}

void planRuns(BlockStream& stream, std::span<const PlannedRun> plan) {
  stream.plan.assign(plan.begin(), plan.end());
  stream.nextRun = 0;
  stream.announcedRuns = 0;
  if (!stream.seekable) limitReadAhead(stream, bytesBeforeDirect(stream, 0));
}

std::span<const Byte> lookIntoBlocks(BlockStream& stream, int count) {
  if (!stream.seekable) return takeBlocks(stream, count);
  nextPlanned(stream);
  stream.sparseSize = 0;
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
  stream.sparseHad.fill(false);
  stream.sparseAsked = false;
  for (std::size_t b = 0; (b + 1) * BLOCK <= kept; ++b) stream.sparseHad[b] = true;
  stream.sparseAt = at;
  stream.sparseSize = n;
  stream.sparseBytes = into;
  stream.bufferStart += kept;
  if (kept < n) stream.filePosition = at + n;
  if (stream.cold) announcePlanned(stream, at + n);
  failPastFit(fitting, count);
  return std::span<const Byte>(into, n);
}

bool readInPart(const BlockStream& stream, std::span<const Byte> run) {
  return stream.sparseSize > 0 && run.data() == stream.sparseBytes;
}

std::span<const Byte> haveBytes(BlockStream& stream, std::span<const Byte> run, std::size_t from, std::size_t n) {
  const std::size_t end = std::min(run.size(), from + std::min(n, run.size()));
  if (from >= end) return {};
  if (readInPart(stream, run)) {
    const std::size_t lastBlock = (end - 1) / BLOCK;
    for (std::size_t b = from / BLOCK; b <= lastBlock; ++b) {
      if (stream.sparseHad[b]) continue;
      // The blocks not yet had from here to the last one wanted, in one read.
      std::size_t upTo = b + 1;
      while (upTo <= lastBlock && !stream.sparseHad[upTo]) ++upTo;
      const std::size_t bytes = std::min(upTo * BLOCK, stream.sparseSize) - b * BLOCK;
      readSparse(stream, stream.sparseBytes + b * BLOCK, bytes, stream.sparseAt + b * BLOCK);
      std::fill(stream.sparseHad.begin() + static_cast<std::ptrdiff_t>(b),
                stream.sparseHad.begin() + static_cast<std::ptrdiff_t>(upTo), true);
      b = upTo - 1;
    }
  }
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
  stream.sparseSize = 0;
  stream.sparseBytes = nullptr;
  stream.plan.clear();
}
