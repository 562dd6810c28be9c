#include "archive/block_stream.h"

#include <cerrno>
#include <cstring>
#include <cstdint>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <unistd.h>

#include "base/bounded_bytes.h"
#include "support/failure.h"
#include "support/stream_on_file.h"
#include "support/temp_dir.h"

namespace {

Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<Byte>(i * 7 + i / 251 + 1);
  return bytes;
}

// Bytes first to last (from 1) of `bytes`, followed by zeros up to 254.
Bytes expectedBlock(const Bytes& bytes, std::size_t first) {
  Bytes block(BLOCK_SIZE, 0);
  for (std::size_t i = 0; i < static_cast<std::size_t>(BLOCK_SIZE) && first - 1 + i < bytes.size(); ++i)
    block[i] = bytes[first - 1 + i];
  return block;
}

TEST(ReadBlock, DeliversWholeBlocksAndZerosPastTheEnd) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> counts;  // bytes of the file delivered after each of the blocks read
  };
  for (const Case& c : std::vector<Case>{{300, {254, 300, 300, 300}},
                                         {0, {0, 0}},
                                         {508, {254, 508, 508}},
                                         {254, {254, 254}},
                                         {1, {1, 1}}}) {
    const Bytes content = pattern(c.size);
    StreamOnFile f(content);
    for (std::size_t b = 0; b < c.counts.size(); ++b) {
      EXPECT_EQ(readBlock(f.stream), expectedBlock(content, b * BLOCK_SIZE + 1)) << c.size << " block " << b + 1;
      EXPECT_EQ(deliveredBytes(f.stream), c.counts[b]) << c.size << " block " << b + 1;
    }
  }
}

TEST(ReadBlock, ReadsAFileLargerThanItsReadAheadUnchanged) {
  // Not a multiple of 254 nor of the read-ahead, so blocks straddle every refill.
  const Bytes content = pattern(3 * READ_AHEAD + 1000);
  StreamOnFile f(content);
  Bytes all;
  const std::size_t blocks = content.size() / BLOCK_SIZE + 2;
  for (std::size_t b = 0; b < blocks; ++b) {
    const Bytes block = readBlock(f.stream);
    all.insert(all.end(), block.begin(), block.end());
  }
  Bytes expected = content;
  expected.resize(blocks * BLOCK_SIZE, 0);
  EXPECT_EQ(all, expected);
  EXPECT_EQ(deliveredBytes(f.stream), content.size());
}

TEST(ReadBlock, JoinsShortReadsFromAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const Bytes content = pattern(700);
  std::thread writer([&] {
    // Pieces that end inside blocks, with pauses so that each arrives on its own.
    std::size_t at = 0;
    for (std::size_t piece : {100, 7, 200, 1, 300, 92}) {
      EXPECT_EQ(::write(fds[1], content.data() + at, piece), static_cast<ssize_t>(piece));
      at += piece;
      ::usleep(5000);
    }
    ::close(fds[1]);
  });
  BlockStream stream = openBlockStream(fds[0]);
  for (std::size_t first : {1, 255, 509, 763}) EXPECT_EQ(readBlock(stream), expectedBlock(content, first));
  writer.join();
  closeBlockStream(stream);
}

TEST(ReadBlock, ReadsNothingMoreOnceTheFileHasEnded) {
  TempDir dir;
  const Bytes content = pattern(10);
  writeFileBytes(dir.file("A.ARK"), content);
  BlockStream stream = openBlockStream(::open(dir.file("A.ARK").c_str(), O_RDONLY));
  EXPECT_EQ(readBlock(stream), expectedBlock(content, 1));
  // Bytes that turn up after the end are no longer part of the archive.
  writeFileBytes(dir.file("A.ARK"), pattern(1000));
  EXPECT_EQ(readBlock(stream), Bytes(BLOCK_SIZE, 0));
  EXPECT_EQ(deliveredBytes(stream), 10u);
  closeBlockStream(stream);
}

TEST(ReadBlock, TurnsRefusedReadsIntoFailures) {
  TempDir dir;
  BlockStream onDirectory = openBlockStream(::open(dir.path.c_str(), O_RDONLY));
  EXPECT_EQ(failureOf([&] { readBlock(onDirectory); }), 75);  // EISDIR
  closeBlockStream(onDirectory);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  BlockStream onWriteEnd = openBlockStream(fds[1]);
  EXPECT_EQ(failureOf([&] { readBlock(onWriteEnd); }), 75);  // EBADF: not open for reading
  closeBlockStream(onWriteEnd);
}

TEST(AppendBlocks, GrowsTheByteStringUpTo129Blocks) {
  const Bytes content = pattern(130 * BLOCK_SIZE);
  StreamOnFile f(content);
  Bytes data;
  for (int b = 1; b <= 129; ++b) appendBlocks(f.stream, data, 1);
  EXPECT_EQ(data, Bytes(content.begin(), content.begin() + 129 * BLOCK_SIZE));
  EXPECT_EQ(failureOf([&] { appendBlocks(f.stream, data, 1); }), 5);
  EXPECT_EQ(data.size(), 129u * BLOCK_SIZE);

  Bytes justFits(MAX_BYTES - BLOCK_SIZE, 1);
  EXPECT_EQ(failureOf([&] { appendBlocks(f.stream, justFits, 1); }), -1);
  EXPECT_EQ(justFits.size(), MAX_BYTES);
  Bytes tooLong(MAX_BYTES - BLOCK_SIZE + 1, 1);
  EXPECT_EQ(failureOf([&] { appendBlocks(f.stream, tooLong, 1); }), 5);

  // A run at once: the blocks that fit, then the failure.
  StreamOnFile g(content);
  Bytes run;
  EXPECT_EQ(failureOf([&] { appendBlocks(g.stream, run, 131); }), 5);
  EXPECT_EQ(run, Bytes(content.begin(), content.begin() + 129 * BLOCK_SIZE));
}

TEST(AppendBlocks, AddsZerosPastTheEnd) {
  const Bytes content = pattern(20);
  StreamOnFile f(content);
  Bytes data = {9};
  appendBlocks(f.stream, data, 1);
  appendBlocks(f.stream, data, 1);
  Bytes expected = {9};
  appendBytes(expected, expectedBlock(content, 1));
  expected.resize(expected.size() + BLOCK_SIZE, 0);
  EXPECT_EQ(data, expected);
}

TEST(CloseBlockStream, ClosesTheFileOnceAndThenDoesNothing) {
  TempDir dir;
  writeFileBytes(dir.file("A.LNX"), pattern(5));
  int fd = ::open(dir.file("A.LNX").c_str(), O_RDONLY);
  BlockStream stream = openBlockStream(fd);
  closeBlockStream(stream);
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  // A descriptor that reuses the number is not closed by a second close.
  int again = ::open(dir.file("A.LNX").c_str(), O_RDONLY);
  closeBlockStream(stream);
  EXPECT_NE(::fcntl(again, F_GETFD), -1);
  ::close(again);
}

}  // namespace

namespace {

// Runs of blocks taken whole, looked into in places, read past, or one at a time must
// all deliver the file's bytes in order, zeros past its end, whatever mix of reads the
// data pass makes and whatever it planned, kept to or not: from a file, which passes over
// what nothing looks at, and from a pipe that hands the bytes over in short pieces.
TEST(ReadBlocks, ARandomMixOfRunsDeliversTheFileInOrder) {
  const Bytes content = pattern(5 * READ_AHEAD + 777);
  enum Kind { TAKE, LOOK, SKIP, ONE };
  for (bool fromPipe : {false, true}) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      std::srand(seed);
      std::vector<std::pair<Kind, int>> steps;
      for (int step = 0; step < 60; ++step) {
        // Short runs, long runs and runs that fill a byte string, all of them often.
        const int size = std::rand() % 3;
        const int count = size == 0 ? std::rand() % 40 : size == 1 ? std::rand() % 130 : 129;
        steps.push_back({static_cast<Kind>(std::rand() % 4), count});
      }
      // The plan the data pass would give (a run looked into or passed over), a plan of
      // random runs, or none.
      std::vector<PlannedRun> plan;
      const int planKind = std::rand() % 3;
      for (const auto& [kind, count] : steps) {
        if (planKind == 0 && kind != ONE)
          plan.push_back({static_cast<std::int16_t>(count), kind == TAKE || kind == LOOK});
        else if (planKind == 1)
          plan.push_back({static_cast<std::int16_t>(std::rand() % 130), std::rand() % 2 == 0});
      }
      std::optional<StreamOnFile> onFile;
      std::optional<StreamOnPipe> onPipe;
      BlockStream& stream = fromPipe
                                ? onPipe.emplace(content, [](std::size_t) { return 1 + std::rand() % 9000; }).stream
                                : onFile.emplace(content).stream;
      if (planKind < 2) planRuns(stream, plan);
      std::size_t position = 1;  // of the next block's first byte in the file
      const auto expectedAt = [&](std::size_t from, std::size_t n) {
        Bytes bytes(n, 0);
        for (std::size_t k = 0; k < n && position - 1 + from + k < content.size(); ++k)
          bytes[k] = content[position - 1 + from + k];
        return bytes;
      };
      for (std::size_t step = 0; step < steps.size(); ++step) {
        const auto [kind, count] = steps[step];
        const std::size_t size = static_cast<std::size_t>(count) * BLOCK_SIZE;
        if (kind == TAKE) {
          const std::span<const Byte> got = takeBlocks(stream, count);
          ASSERT_EQ(Bytes(got.begin(), got.end()), expectedAt(0, size)) << "seed " << seed << " step " << step;
        } else if (kind == LOOK) {
          // Bytes left in the room by an earlier run must not pass for this run's.
          if (stream.runRoom) std::memset(stream.runRoom->bytes, 0xEE, sizeof stream.runRoom->bytes);
          const std::span<const Byte> run = lookIntoBlocks(stream, count);
          ASSERT_EQ(run.size(), size);
          for (int piece = 0; piece < 4 && size > 0; ++piece) {
            const std::size_t from = static_cast<std::size_t>(std::rand()) % size;
            const std::size_t n = 1 + static_cast<std::size_t>(std::rand()) % (piece == 3 ? size : 600);
            const std::span<const Byte> got = haveBytes(stream, run, from, n);
            ASSERT_EQ(Bytes(got.begin(), got.end()), expectedAt(from, std::min(n, size - from)))
                << "seed " << seed << " step " << step << " piece " << piece;
          }
        } else if (kind == SKIP) {
          skipBlocks(stream, count);
        } else {
          ASSERT_EQ(readBlock(stream), expectedBlock(content, position)) << "seed " << seed << " step " << step;
          position += BLOCK_SIZE;
          continue;
        }
        position += size;
        if (!fromPipe) {
          ASSERT_EQ(deliveredBytes(stream), std::min(position - 1, content.size()));
        }
      }
      // Every step's bytes were checked by the step after it; the last one's end is here.
      ASSERT_EQ(readBlock(stream), expectedBlock(content, position)) << "seed " << seed;
    }
  }
}

TEST(ReadBlocks, ARunLongerThanAByteStringFailsAfterWhatFits) {
  const Bytes content = pattern(200 * BLOCK_SIZE);
  StreamOnFile f(content);
  EXPECT_EQ(failureOf([&] { takeBlocks(f.stream, 130); }), 5);
  EXPECT_EQ(deliveredBytes(f.stream), 129u * BLOCK_SIZE);
  // Passed over, the same run fails nowhere: where a limit holds, the data pass raises it.
  StreamOnFile g(content);
  EXPECT_EQ(failureOf([&] { skipBlocks(g.stream, 130); }), -1);
  EXPECT_EQ(deliveredBytes(g.stream), 130u * BLOCK_SIZE);
  StreamOnFile h(content);
  std::span<const Byte> run;
  EXPECT_EQ(failureOf([&] { run = takeBlocks(h.stream, 129); }), -1);
  ASSERT_EQ(run.size(), 129u * BLOCK_SIZE);
  EXPECT_EQ(Bytes(run.begin() + 128 * BLOCK_SIZE, run.end()), expectedBlock(content, 128 * BLOCK_SIZE + 1));
}

// Any number of blocks is passed over whole, without the failure that stands past a byte
// string's room, from a file and from a pipe alike.
TEST(ReadBlocks, ARunOfAnyLengthIsPassedOverWhole) {
  const Bytes content = pattern(400 * BLOCK_SIZE + 100);
  for (const bool fromPipe : {false, true}) {
    std::optional<StreamOnFile> onFile;
    std::optional<StreamOnPipe> onPipe;
    BlockStream& stream = fromPipe ? onPipe.emplace(content, [](std::size_t at) { return 1 + at % 5000; }).stream
                                   : onFile.emplace(content).stream;
    EXPECT_EQ(readBlock(stream), expectedBlock(content, 1));
    skipBlocks(stream, 0);
    skipBlocks(stream, -4);
    EXPECT_EQ(failureOf([&] { skipBlocks(stream, 300); }), -1) << fromPipe;
    EXPECT_EQ(readBlock(stream), expectedBlock(content, 301 * BLOCK_SIZE + 1)) << fromPipe;
    skipBlocks(stream, 200);  // past the end
    EXPECT_EQ(readBlock(stream), Bytes(BLOCK_SIZE, 0)) << fromPipe;
  }
}

// A file that has to come from the disk: the stream finds that out at its first read of a
// long run looked into in part, tells the kernel of the planned ranges, and delivers the
// same bytes as from memory.
TEST(ReadBlocks, AFileOnTheDiskGivesTheSameBytes) {
  const Bytes content = pattern(40 * 129 * BLOCK_SIZE);
  StreamOnFile f(content);
  const int fd = ::open(f.dir.file("A.LNX").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ::fsync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
  std::vector<PlannedRun> plan(40, PlannedRun{129, false});
  for (std::size_t k = 1; k < plan.size(); k += 2) plan[k].looked = true;
  planRuns(f.stream, plan);
  const std::size_t size = 129 * BLOCK_SIZE;
  for (std::size_t k = 0; k < plan.size(); ++k) {
    if (!plan[k].looked) {
      skipBlocks(f.stream, 129);
      continue;
    }
    const std::span<const Byte> run = lookIntoBlocks(f.stream, 129);
    for (const std::size_t from : {std::size_t{2}, size - 2 * BLOCK_SIZE + 7, std::size_t{5000}}) {
      const std::span<const Byte> got = haveBytes(f.stream, run, from, 300);
      ASSERT_EQ(Bytes(got.begin(), got.end()), Bytes(content.begin() + static_cast<long>(k * size + from),
                                                     content.begin() + static_cast<long>(k * size + from + 300)))
          << "run " << k << " from " << from;
    }
  }
  if (!std::get<FileReading>(f.stream.reading).cold)
    GTEST_SKIP() << "the file system did not tell that the file was on the disk";
}

}  // namespace
