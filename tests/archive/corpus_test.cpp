// The real archives of the shared corpus read as their directories say.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "archive/directory_reading.h"
#include "support/corpus.h"
#include "support/failure.h"

namespace {

// One directory entry as a test expects it. expectEntries compares these three values, in order,
// with what the directory reader stored.
struct Expected {
  std::string name;  // without trailing spaces
  int blocks;
  int last;
};

// Gives text rather than a path, as openStreamOn and the skip message both take a string.
std::string corpusFile(const std::string& relative) { return (corpusFolder() / relative).string(); }

// Keeps the directory beside the failure code, so that a test can still look at the entries read
// before a failure. A failure of -1 means the reading ended without one.
struct CorpusRead {
  DirectoryRead read;
  int failure = -1;
};

// The file must exist, since openStreamOn throws outside failureOf; tests therefore call
// SKIP_WITHOUT first. A failed reading is caught by failureOf, so the stream is still closed.
CorpusRead readCorpus(const std::string& relative, ArchiveKind kind) {
  CorpusRead r;
  BlockStream stream = openStreamOn(corpusFile(relative));
  r.failure = failureOf([&] { readDirectory(stream, kind, r.read); });
  closeBlockStream(stream);
  return r;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which has
// to be the test itself.
#define SKIP_WITHOUT(relative)                        \
  if (!std::filesystem::exists(corpusFile(relative))) \
  GTEST_SKIP() << "no corpus file " << corpusFile(relative) << " (MUSDIR_CORPUS can name the corpus folder)"

// The size is asserted first because the loop indexes both lists by it. That assertion leaves only
// this function, and the calling test goes on.
void expectEntries(const CorpusRead& r, const std::vector<Expected>& expected) {
  ASSERT_EQ(r.read.entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(trimmedName(r.read.entries[i]), expected[i].name) << "entry " << i + 1;
    EXPECT_EQ(r.read.entries[i].blocks, expected[i].blocks) << "entry " << i + 1;
    EXPECT_EQ(r.read.entries[i].lastBlockBytes, expected[i].last) << "entry " << i + 1;
  }
}

TEST(CorpusLnx, ReadsCompleteDirectories) {
  struct Archive {
    std::string file;
    // Counts the first block too: with 3, appendDirectoryBlocks reads two more after it.
    int directoryBlocks;
    std::vector<Expected> entries;
  };
  const std::vector<Archive> archives = {
      // clang-format off
      {"lnx/test1.lnx", 1, {{"FOO", 1, 5}, {"BAR", 2, 3}}},
      {"lnx/party-demo.lnx", 1, {{"PARTY DEMO[&]", 52, 134}, {"G", 114, 86}, {"C", 111, 90}}},
      {"lnx/Too Wicked.lnx", 1, {{"TOO WICKED/FOCUS", 156, 46}}},
      {"lnx/Handjob Lotion.lnx", 2,
       {{"HANDJOB L. [CTX]", 62, 215}, {"THE FUNERAL NOTE", 30, 216}, {"SHORT LOADER....", 14, 97},
        {"FAST LADY PART..", 109, 119}, {"SOME ACTION.....", 70, 105}, {"THE END.........", 199, 114}}},
      {"lnx/HAEGAR.LNX", 3,
       {{"HAEGAR+8 /ARCADE", 193, 96}, {"HAEGAR PIC  /ARC", 25, 18}, {"1", 5, 251}, {"2", 5, 162}, {"3", 5, 49},
        {"E1", 2, 49}, {"E2", 2, 18}, {"4", 4, 234}, {"E3", 2, 128}, {"E4", 2, 38}, {"5", 5, 81}, {"E5", 1, 205},
        {"6", 4, 148}, {"E6", 2, 58}, {"E7", 1, 231}, {"7", 5, 207}, {"8", 4, 238}, {"E8", 2, 107}, {"E0", 7, 18},
        {"9", 25, 208}, {"E9", 8, 113}}},
      // clang-format on
  };
  for (const Archive& a : archives) {
    // expectEntries reports only entry numbers, so the trace adds which archive they belong to.
    SCOPED_TRACE(a.file);
    SKIP_WITHOUT(a.file);
    CorpusRead r = readCorpus(a.file, ArchiveKind::LNX);
    ASSERT_EQ(r.failure, -1);
    EXPECT_EQ(r.read.header.directoryBlocks, a.directoryBlocks);
    expectEntries(r, a.entries);
  }
}

// The expected name is written as two literals because the A after \xDD is itself a hex digit and
// would be taken into the escape.
TEST(CorpusLnx, KeepsGraphicBytesInNames) {
  SKIP_WITHOUT("lnx/Phobos.lnx");
  CorpusRead r = readCorpus("lnx/Phobos.lnx", ArchiveKind::LNX);
  ASSERT_EQ(r.failure, -1);
  EXPECT_EQ(r.read.header.directoryBlocks, 4);
  ASSERT_EQ(r.read.entries.size(), 25u);
  EXPECT_EQ(trimmedName(r.read.entries[0]), "PHOBOS COLLY/AXE");
  // clang-format off
  EXPECT_EQ(trimmedName(r.read.entries[3]), "M2 \xDD" "AXELERATE \xDD");
  // clang-format on
  EXPECT_EQ(r.read.entries[3].blocks, 11);
  // 255 is one more than the 254 bytes of a block, so this field must not be taken as a count
  // limited by BLOCK_SIZE.
  EXPECT_EQ(r.read.entries[3].lastBlockBytes, 255);
  EXPECT_EQ(trimmedName(r.read.entries[23]), "MM   28/09/98");
  EXPECT_EQ(r.read.entries[24].blocks, 11);
  EXPECT_EQ(r.read.entries[24].lastBlockBytes, 57);
}

TEST(CorpusLnx, FailsAtTheMissingLastFieldOfGc97) {
  SKIP_WITHOUT("lnx/GC97.LNX");
  CorpusRead r = readCorpus("lnx/GC97.LNX", ArchiveKind::LNX);
  EXPECT_EQ(r.failure, 5);
  // readDirectory adds an entry before it reads the fields, so the entry that failed is counted
  // here as well.
  ASSERT_EQ(r.read.entries.size(), 2u);
  EXPECT_EQ(trimmedName(r.read.entries[0]), "GEOCONVERT 97D");
  EXPECT_EQ(r.read.entries[0].lastBlockBytes, 14);
  // Entry 2 got its name and blocks; its last field is the one that is missing.
  EXPECT_EQ(trimmedName(r.read.entries[1]), "INFO.GEOCONVERT");
  EXPECT_EQ(r.read.entries[1].blocks, 22);
  // Still 0, as the failure came before a value was stored.
  EXPECT_EQ(r.read.entries[1].lastBlockBytes, 0);
}

TEST(CorpusArk, ReadsBothDirectories) {
  struct Archive {
    std::string file;
    std::vector<Expected> entries;
  };
  const std::vector<Archive> archives = {
      // clang-format off
      {"ark/Tpztools.ark",
       {{"DLW V2.4  /TOPAZ", 54, 252}, {"CHZIP V1.4/TOPAZ", 23, 115}, {"ASS.C.V4.0/TOPAZ", 12, 125},
        {"ASS.C.NOTE/TOPAZ", 28, 174}, {"W.BAZAAR  /TOPAZ", 43, 105}}},
      {"ark/Turbo_Assembler5t.ark", {{"FAST/ESM", 3, 155}, {"TASS V5.3/ESM", 64, 129}, {"FAST.HLP", 1, 208}}},
      // clang-format on
  };
  for (const Archive& a : archives) {
    SCOPED_TRACE(a.file);
    SKIP_WITHOUT(a.file);
    CorpusRead r = readCorpus(a.file, ArchiveKind::ARK);
    ASSERT_EQ(r.failure, -1);
    // Five records of 29 bytes, the byte after each included, take 145 bytes and so fit in one
    // block of 254.
    EXPECT_EQ(r.read.header.directoryBlocks, 1);
    expectEntries(r, a.entries);
  }
}

}  // namespace
