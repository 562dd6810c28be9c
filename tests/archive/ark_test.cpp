#include "archive/ark.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "archive/directory_reading.h"
#include "support/archive_builder.h"
#include "support/failure.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

TEST(ReadArkHeader, WorksOutTheDirectorySizeFromTheCount) {
  struct Case {
    int count;
    int directoryBlocks;
  };
  // clang-format off
  const std::vector<Case> cases = {{0, 1},   {1, 1},   {8, 1},   {9, 2},   {17, 2},  {18, 3},  {26, 3},
                                   {36, 5},  {43, 5},  {128, 15}, {246, 29}, {253, 29}, {254, 30}, {255, 30}};
  // clang-format on
  for (const Case& c : cases) {
    Bytes first(BLOCK_SIZE, 0xEE);          // the rest of the slots: not read by the header
    first[0] = static_cast<Byte>(c.count);  // the count byte
    first[1] = 0x82;                        // the first slot's file type
    DirectoryBuffer buffer{first, 0};
    DirectoryHeader header = readArkHeader(buffer);
    EXPECT_EQ(header.entryCount, c.count);
    EXPECT_EQ(header.directoryBlocks, c.directoryBlocks) << c.count;
    EXPECT_EQ(bufferLength(buffer), 253u);
    EXPECT_EQ(directoryBytes(buffer)[buffer.front], 0x82);
  }
}

TEST(ReadArkEntry, TakesLastValueNameAndBlocksFromTheSlot) {
  struct Case {
    std::string what;
    Bytes slot;
    std::string name;  // all 16 bytes
    int blocks;
    int last;
  };
  // A slot: the file type (byte 0), the last-block value (1), the name (2 to 17), bytes
  // nobody reads (18 to 26), the block count's low and high byte (27, 28).
  Bytes zeroInName = arkSlot(bytesOf("AB"), 3, 4);
  zeroInName[4] = 0;  // the third name byte
  Bytes restFilled = arkSlot(bytesOf("X"), 7, 9);
  for (std::size_t k = 18; k < 27; ++k) restFilled[k] = 0xFF;  // between the name and the block count
  const std::vector<Case> cases = {
      // clang-format off
      {"padded name", arkSlot(bytesOf("SONG.MUS"), 12, 200), "SONG.MUS        ", 12, 200},
      {"shifted space inside", arkSlot(bytesOf("A\xA0" "B.MUS"), 1, 0), "A B.MUS         ", 1, 0},
      {"high byte not read", arkSlot(bytesOf("BIG"), 0x105, 255), "BIG             ", 5, 255},
      {"full name", arkSlot(bytesOf("DLW V2.4  /TOPAZ"), 54, 252), "DLW V2.4  /TOPAZ", 54, 252},
      {"zero byte kept", zeroInName, std::string("AB\0", 3) + std::string(13, ' '), 3, 4},
      {"bytes 19 to 27 not read", restFilled, "X               ", 7, 9},
      // clang-format on
  };
  for (const Case& c : cases) {
    DirectoryBuffer buffer{joined({c.slot, {0x42}}), 0};
    CatalogueEntry entry;
    readArkEntry(buffer, entry);
    EXPECT_EQ(std::string(entry.name.begin(), entry.name.end()), c.name) << c.what;
    EXPECT_EQ(entry.blocks, c.blocks) << c.what;
    EXPECT_EQ(entry.lastBlockBytes, c.last) << c.what;
    EXPECT_EQ(entry.flags, 0) << c.what;
    ASSERT_EQ(bufferLength(buffer), 1u) << c.what;  // the whole slot is gone
  }
}

// A last slot that the buffer's end cuts anywhere: the name bytes it still holds, zero
// bytes for those past the end, shifted spaces made spaces either way.
TEST(ReadArkEntry, ASlotCutShortReadsZerosPastTheBuffersEnd) {
  // clang-format off
  const Bytes slot = arkSlot(bytesOf("A\xA0" "BCDEFGHIJKLMN\xA0P"), 3, 9);
  // clang-format on
  for (std::size_t kept = 0; kept <= slot.size(); ++kept) {
    DirectoryBuffer buffer{Bytes(slot.begin(), slot.begin() + static_cast<std::ptrdiff_t>(kept)), 0};
    CatalogueEntry entry;
    readArkEntry(buffer, entry);
    for (std::size_t j = 0; j < 16; ++j) {
      const Byte stored = 2 + j < kept ? slot[2 + j] : Byte{0};
      ASSERT_EQ(entry.name[j], stored == 0xA0 ? Byte{' '} : stored) << kept << " bytes, name byte " << j;
    }
    ASSERT_EQ(entry.lastBlockBytes, kept > 1 ? 9 : 0) << kept;
    ASSERT_EQ(bufferLength(buffer), 0u) << kept;
  }
}

struct ArkRead {
  DirectoryRead read;
  int failure = -1;
  Bytes next;  // the block after the directory
};

ArkRead readBuilt(const Bytes& archive) {
  TempDir dir;
  writeFileBytes(dir.file("A.ARK"), archive);
  BlockStream stream = openStreamOn(dir.file("A.ARK"));
  ArkRead r;
  r.failure = failureOf([&] { readDirectory(stream, ArchiveKind::ARK, r.read); });
  if (r.failure == -1) r.next = readBlock(stream);
  closeBlockStream(stream);
  return r;
}

std::vector<ArchiveFile> someFiles(int count) {
  std::vector<ArchiveFile> files;
  for (int i = 1; i <= count; ++i)
    files.push_back(patternFile(concat({"F", std::to_string(i), ".MUS"}), static_cast<std::size_t>(i % 7 * 60 + 1),
                                static_cast<Byte>(i)));
  return files;
}

void expectEntries(const ArkRead& r, const std::vector<ArchiveFile>& files) {
  ASSERT_EQ(r.read.entries.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(trimmedName(r.read.entries[i]), textOf(files[i].name)) << i;
    EXPECT_EQ(r.read.entries[i].blocks, blocksFor(files[i].data.size())) << i;
    EXPECT_EQ(r.read.entries[i].lastBlockBytes, lastValueFor(files[i].data.size())) << i;
  }
}

TEST(ArkDirectory, ReadsDirectoriesOfOneBlockAndMore) {
  for (int count : {1, 8, 9, 17, 18, 255}) {
    const std::vector<ArchiveFile> files = someFiles(count);
    ArkRead r = readBuilt(arkArchive(files));
    ASSERT_EQ(r.failure, -1) << count;
    EXPECT_EQ(r.read.header.directoryBlocks, (29 * count + 254) / 254) << count;
    expectEntries(r, files);
    // The stream stands at the first file's data, right after the directory blocks.
    EXPECT_EQ(r.next, block(files[0].data)) << count;
  }
}

TEST(ArkDirectory, ReadsZerosForADirectoryPastTheArchiveEnd) {
  // Twenty slots announced, the file cut after block 1: slot 9 keeps its first 21 bytes.
  Bytes cut = arkArchive(someFiles(20));
  cut.resize(254);
  ArkRead r = readBuilt(cut);
  ASSERT_EQ(r.failure, -1);
  ASSERT_EQ(r.read.entries.size(), 20u);
  EXPECT_EQ(trimmedName(r.read.entries[7]), "F8.MUS");
  EXPECT_EQ(r.read.entries[7].blocks, 1);
  EXPECT_EQ(trimmedName(r.read.entries[8]), "F9.MUS");
  EXPECT_EQ(r.read.entries[8].blocks, 0);  // byte 28 lay in the missing block
  for (std::size_t i = 9; i < 20; ++i) {
    EXPECT_EQ(r.read.entries[i].name, EntryName{}) << i;
    EXPECT_EQ(r.read.entries[i].blocks, 0) << i;
    EXPECT_EQ(r.read.entries[i].lastBlockBytes, 0) << i;
  }
  EXPECT_EQ(r.next, Bytes(BLOCK_SIZE, 0));
}

TEST(ArkDirectory, TakesAnEmptyArchiveAsNoEntries) {
  ArkRead r = readBuilt(Bytes{});
  ASSERT_EQ(r.failure, -1);
  EXPECT_EQ(r.read.header.entryCount, 0);
  EXPECT_EQ(r.read.header.directoryBlocks, 1);
  EXPECT_TRUE(r.read.entries.empty());
}

}  // namespace
