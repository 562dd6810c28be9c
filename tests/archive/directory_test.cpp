#include "archive/directory.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "support/stream_on_file.h"
#include "support/archive_builder.h"
#include "support/failure.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

DirectoryBuffer bufferOf(const std::string& text) { return DirectoryBuffer{bytesOf(text), 0}; }

std::string rest(const DirectoryBuffer& buffer) {
  return std::string(directoryBytes(buffer).begin() + static_cast<std::ptrdiff_t>(buffer.front),
                     directoryBytes(buffer).end());
}

TEST(TakeField, CutsUpToTheCarriageReturn) {
  struct Case {
    std::string buffer;
    std::string field;
    std::string left;
    int failure = -1;
  };
  const std::vector<Case> cases = {
      {"AB\rCD", "AB", "CD"},
      {"\rX", "", "X"},
      {"AB\r", "AB", ""},
      {"\r\r", "", "\r"},
      {std::string("A\0\0\0B\rC", 7), std::string("A\0\0\0B", 5), "C"},  // zero bytes are ordinary
      {"A\nB\r", "A\nB", ""},
      {"ABC", "", "ABC", 5},
      {"", "", "", 5},
  };
  for (const Case& c : cases) {
    DirectoryBuffer buffer = bufferOf(c.buffer);
    std::string field;
    EXPECT_EQ(failureOf([&] { field = textOf(takeField(buffer)); }), c.failure) << c.buffer;
    EXPECT_EQ(field, c.field) << c.buffer;
    EXPECT_EQ(rest(buffer), c.left) << c.buffer;
  }
}

// The carriage return is found at every place of the first, second and third eight bytes,
// behind bytes that differ from it in one bit or that hold it in their low bits.
TEST(TakeField, FindsTheCarriageReturnAtEveryPlace) {
  const std::string neighbours = std::string("\x0C\x0D\x0E\x8D\x00\x01\xFF\x1D\x2D\x4D\x05\x09", 12);
  for (std::size_t place = 0; place < 24; ++place) {
    for (std::size_t after : {0, 1, 7, 8, 20}) {
      std::string field;
      for (std::size_t k = 0; k < place; ++k) {
        const char c = neighbours[(k + place) % neighbours.size()];
        field.push_back(c == '\r' ? 'X' : c);
      }
      const std::string tail(after, '\r');
      DirectoryBuffer buffer = bufferOf(concat({field, "\r", tail}));
      ASSERT_EQ(textOf(takeField(buffer)), field) << place << " " << after;
      ASSERT_EQ(rest(buffer), tail) << place << " " << after;
    }
    // Without its carriage return the field is no field, however long.
    DirectoryBuffer none = bufferOf(std::string(place, '\x8D'));
    EXPECT_EQ(failureOf([&] { takeField(none); }), 5) << place;
  }
}

TEST(TakeField, TakesOneFieldAfterAnother) {
  DirectoryBuffer buffer = bufferOf(" 1  *LYNX*\r 2 \rTUNE.MUS\r");
  EXPECT_EQ(textOf(takeField(buffer)), " 1  *LYNX*");
  EXPECT_EQ(textOf(takeField(buffer)), " 2 ");
  EXPECT_EQ(textOf(takeField(buffer)), "TUNE.MUS");
  EXPECT_EQ(bufferLength(buffer), 0u);
  EXPECT_EQ(failureOf([&] { takeField(buffer); }), 5);
}

TEST(TakeArkRecord, CutsTheRecordAndTheByteAfterIt) {
  struct Case {
    std::size_t size;
    std::size_t record;
    std::size_t left;
  };
  for (const Case& c :
       std::vector<Case>{{29, 28, 0}, {30, 28, 1}, {58, 28, 29}, {28, 28, 0}, {10, 10, 0}, {0, 0, 0}}) {
    Bytes slots;
    for (std::size_t i = 0; i < c.size; ++i) slots.push_back(static_cast<Byte>(i + 1));
    DirectoryBuffer buffer{slots, 0};
    const std::span<const Byte> record = takeArkRecord(buffer);
    EXPECT_EQ(record.size(), c.record) << c.size;
    for (std::size_t i = 0; i < record.size(); ++i) EXPECT_EQ(record[i], i + 1) << c.size;
    EXPECT_EQ(bufferLength(buffer), c.left) << c.size;
    if (c.left > 0) {
      EXPECT_EQ(directoryBytes(buffer)[buffer.front], 30) << c.size;  // the slot's byte 30 is next
    }
  }
}

// An ARK archive on a real file.
struct ArchiveOnFile : StreamOnFile {
  explicit ArchiveOnFile(const Bytes& content) : StreamOnFile(content, "A.ARK") {}
};

// Block b (from 1) of a file whose every byte tells its block.
Bytes numberedBlocks(int count) {
  Bytes all;
  for (int b = 1; b <= count; ++b) all.insert(all.end(), BLOCK_SIZE, static_cast<Byte>(b));
  return all;
}

TEST(AppendDirectoryBlocks, ReadsTheBlocksAfterTheFirst) {
  for (int directoryBlocks : {1, 0, -2, -32768}) {
    ArchiveOnFile f(numberedBlocks(3));
    DirectoryBuffer buffer{readBlock(f.stream), 5};
    appendDirectoryBlocks(f.stream, buffer, static_cast<std::int16_t>(directoryBlocks));
    EXPECT_EQ(bufferLength(buffer), 249u) << directoryBlocks;
    EXPECT_EQ(deliveredBytes(f.stream), 254u) << directoryBlocks;
  }

  ArchiveOnFile f(numberedBlocks(4));
  DirectoryBuffer buffer{readBlock(f.stream), 5};
  appendDirectoryBlocks(f.stream, buffer, 3);
  ASSERT_EQ(bufferLength(buffer), 249u + 508u);
  Bytes expected(249, 1);
  expected.insert(expected.end(), BLOCK_SIZE, 2);
  expected.insert(expected.end(), BLOCK_SIZE, 3);
  EXPECT_EQ(
      Bytes(directoryBytes(buffer).begin() + static_cast<std::ptrdiff_t>(buffer.front), directoryBytes(buffer).end()),
      expected);
  EXPECT_EQ(readBlock(f.stream), Bytes(BLOCK_SIZE, 4));  // the stream stands at the first data block
}

// A buffer seen where the stream holds it: from a file the blocks stand behind the first
// one and are seen there too; from a pipe that hands them over a few bytes at a time they
// do not, and the buffer takes a copy. The bytes, and the byte string's limit, are the same.
TEST(AppendDirectoryBlocks, ASeenBufferHoldsTheSameBytesFromAFileAndFromAPipe) {
  for (bool fromPipe : {false, true}) {
    for (const std::pair<int, int>& c : std::vector<std::pair<int, int>>{{3, -1}, {129, -1}, {130, 5}}) {
      const int blocks = c.first;
      const int failure = c.second;
      const Bytes content = numberedBlocks(140);
      std::optional<ArchiveOnFile> onFile;
      std::optional<StreamOnPipe> onPipe;
      // From the pipe the first pieces come one at a time, so that the first block
      // arrives in parts.
      const auto pieceAt = [](std::size_t at) -> std::size_t {
        if (at < 1000) ::usleep(2000);
        return 100;
      };
      BlockStream& stream = fromPipe ? onPipe.emplace(content, pieceAt).stream : onFile.emplace(content).stream;
      DirectoryBuffer buffer;
      startDirectory(stream, buffer);
      buffer.front = 1;  // as the header reader leaves it: cut off counts no longer
      const std::string what = concat({fromPipe ? "pipe " : "file ", std::to_string(blocks)});
      ASSERT_EQ(failureOf([&] { appendDirectoryBlocks(stream, buffer, static_cast<std::int16_t>(blocks)); }), failure)
          << what;
      if (failure == -1) {
        Bytes expected(BLOCK_SIZE - 1, 1);
        for (int b = 2; b <= blocks; ++b) expected.insert(expected.end(), BLOCK_SIZE, static_cast<Byte>(b));
        const std::span<const Byte> held = directoryBytes(buffer).subspan(buffer.front);
        EXPECT_EQ(Bytes(held.begin(), held.end()), expected) << what;
        EXPECT_EQ(readBlock(stream), Bytes(BLOCK_SIZE, static_cast<Byte>(blocks + 1))) << what;
      }
    }
  }
}

TEST(AppendDirectoryBlocks, StopsWhereTheBufferWouldPass32767Bytes) {
  // What has been cut off the front counts no longer: 100 bytes are left of 500.
  {
    ArchiveOnFile f(numberedBlocks(140));
    DirectoryBuffer buffer{Bytes(500, 7), 400};
    EXPECT_EQ(failureOf([&] { appendDirectoryBlocks(f.stream, buffer, 129); }), -1);
    ASSERT_EQ(bufferLength(buffer), 100u + 128u * BLOCK_SIZE);
    EXPECT_EQ(directoryBytes(buffer)[buffer.front], 7);
    EXPECT_EQ(directoryBytes(buffer)[buffer.front + 100], 1);
  }
  {
    ArchiveOnFile f(numberedBlocks(140));
    DirectoryBuffer buffer{Bytes(500, 7), 400};
    EXPECT_EQ(failureOf([&] { appendDirectoryBlocks(f.stream, buffer, 130); }), 5);
  }
  {
    ArchiveOnFile f(numberedBlocks(140));
    DirectoryBuffer buffer{readBlock(f.stream), 1};
    EXPECT_EQ(failureOf([&] { appendDirectoryBlocks(f.stream, buffer, 130); }), 5);
  }
  {
    // Past the archive's end the blocks are zeros, and the limit still holds.
    ArchiveOnFile f(Bytes{});
    DirectoryBuffer buffer{readBlock(f.stream), 0};
    EXPECT_EQ(failureOf([&] { appendDirectoryBlocks(f.stream, buffer, 32767); }), 5);
  }
}

}  // namespace
