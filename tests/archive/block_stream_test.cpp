#include "archive/block_stream.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "support/failure.h"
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

struct StreamOnFile {
  TempDir dir;
  BlockStream stream;
  explicit StreamOnFile(const Bytes& content) {
    writeFileBytes(dir.file("A.LNX"), content);
    stream = openBlockStream(::open(dir.file("A.LNX").c_str(), O_RDONLY));
  }
  ~StreamOnFile() { closeBlockStream(stream); }
};

TEST(ReadBlock, DeliversWholeBlocksAndZerosPastTheEnd) {
  struct Case {
    std::size_t size;
    std::vector<std::uint32_t> counts;  // byteCount after each of the blocks read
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
      EXPECT_EQ(f.stream.byteCount, c.counts[b]) << c.size << " block " << b + 1;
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
  EXPECT_EQ(f.stream.byteCount, content.size());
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
  EXPECT_EQ(stream.byteCount, 10u);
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

TEST(AppendBlock, GrowsTheByteStringUpTo129Blocks) {
  const Bytes content = pattern(130 * BLOCK_SIZE);
  StreamOnFile f(content);
  Bytes data;
  for (int b = 1; b <= 129; ++b) appendBlock(f.stream, data);
  EXPECT_EQ(data, Bytes(content.begin(), content.begin() + 129 * BLOCK_SIZE));
  EXPECT_EQ(failureOf([&] { appendBlock(f.stream, data); }), 5);
  EXPECT_EQ(data.size(), 129u * BLOCK_SIZE);

  Bytes justFits(MAX_BYTES - BLOCK_SIZE, 1);
  EXPECT_EQ(failureOf([&] { appendBlock(f.stream, justFits); }), -1);
  EXPECT_EQ(justFits.size(), MAX_BYTES);
  Bytes tooLong(MAX_BYTES - BLOCK_SIZE + 1, 1);
  EXPECT_EQ(failureOf([&] { appendBlock(f.stream, tooLong); }), 5);
}

TEST(AppendBlock, AddsZerosPastTheEnd) {
  const Bytes content = pattern(20);
  StreamOnFile f(content);
  Bytes data = {9};
  appendBlock(f.stream, data);
  appendBlock(f.stream, data);
  Bytes expected = {9};
  appendBytes(expected, expectedBlock(content, 1).data(), BLOCK_SIZE);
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
