// Whole runs of the built program on archives built in the test, from the typed name to
// the finished listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/process.h"
#include "support/same_text.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

std::string spaces(std::size_t n) { return std::string(n, ' '); }

// SONGS of the typical run: TUNE.MUS of 10 blocks, TUNE.STR of 2, DEMO.PRG of 5.
std::vector<ArchiveFile> typicalFiles() {
  // Each size stops short of a full last block, so the count must be rounded up: 10 * 254 - 30 =
  // 2510 bytes are more than 9 blocks (2286) and are listed as 10.
  return {
      fileOf("TUNE.MUS", songData({"TUNE", "BY A TEST", "", "LINE FOUR", "LINE FIVE"}, 10 * 254 - 30)),
      patternFile("TUNE.STR", 2 * 254 - 7),
      patternFile("DEMO.PRG", 5 * 254 - 100),
  };
}

const std::string TYPICAL_SHORT = "  10  TUNE         .MUS.STR        \r\n";
// The first text line starts in column 40, after the 35 characters of the Short line and five
// spaces. The other four lines are indented to the same column, empty ones included, and a bare CR
// LF ends the group.
const std::string TYPICAL_LONG = "  10  TUNE         .MUS.STR             TUNE\r\n" + spaces(40) + "BY A TEST\r\n" +
                                 spaces(40) + "\r\n" + spaces(40) + "LINE FOUR\r\n" + spaces(40) +
                                 "LINE FIVE\r\n\r\n";

struct RunCase {
  std::string archiveName;  // as stored on disk
  std::string typed;        // the name line and the format key
  // The extension joins the archive kind (L or A) to the format (S or L), so an LNX archive in the
  // Long format gives .LL.
  std::string listingName;
  std::string listing;
};

TEST(WholeRun, TheTypicalRunInBothFormatsAndBothKinds) {
  const Bytes lnx = lnxArchive(typicalFiles());
  const Bytes ark = arkArchive(typicalFiles());
  // The typed name differs in case from the stored one in each run, so the program must find the
  // archive regardless of case, and the listing's name is in capitals either way.
  const std::vector<RunCase> cases = {
      {"SONGS.LNX", "songs.lnx\rs", "SONGS.LS", TYPICAL_SHORT},
      {"SONGS.LNX", "songs.lnx\rl", "SONGS.LL", TYPICAL_LONG},
      {"songs.ark", "SONGS.ARK\rS", "SONGS.AS", TYPICAL_SHORT},
      {"songs.ark", "SONGS.ARK\rL", "SONGS.AL", TYPICAL_LONG},
  };
  for (const RunCase& c : cases) {
    TempDir dir;
    // The kind is told by capital LNX in the stored name; a new case stored as .lnx would be given
    // the ARK bytes.
    writeFileBytes(dir.file(c.archiveName), c.archiveName.find("LNX") != std::string::npos ? lnx : ark);
    ProcessResult run = runMusdir(dir.path, bytesOf(c.typed));
    EXPECT_EQ(run.exitStatus, 0);
    // The exit status is 0 even for runs that report an error, as the failure tests below show, so
    // the output has to be searched as well.
    EXPECT_EQ(run.output.find("Error"), std::string::npos) << run.output;
    EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file(c.listingName))), c.listing) << c.typed;
    // The count-down showed 2 for the song, which two entries follow, and was wiped.
    EXPECT_NE(run.output.find("\n   2\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\n    \n"), std::string::npos) << run.output;
  }
}

TEST(WholeRun, SongsComeInNameOrderWithTheirCompanionsAndOverflowingCounts) {
  // ZIGZAG is stored first but listed last, and PIC stands before STR, so archive order cannot
  // pass for the listing's order. CLOUDHOPPER fills its 8 blocks exactly and must not be counted
  // as 9.
  std::vector<ArchiveFile> files = {
      fileOf("ZIGZAG.MUS", songData({}, 112 * 254 - 3)),
      patternFile("ZIGZAG.WDS", 40),
      fileOf("BRASS KNOT.MUS", songData({"BRASS KNOT", "A SHORT MARCH"}, 23 * 254 - 9)),
      patternFile("BRASS KNOT.PIC", 300),
      patternFile("BRASS KNOT.STR", 200),
      fileOf("CLOUDHOPPER.MUS", songData({"CLOUDHOPPER", "TWO VOICES ONLY", "LOOPS FOREVER"}, 8 * 254)),
      patternFile("cloudhopper.str", 10),  // small letters: no companion
  };
  TempDir dir;
  writeFileBytes(dir.file("DEMO.ARK"), arkArchive(files));
  ProcessResult run = runMusdir(dir.path, bytesOf("demo.ark\rs"));
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  // A missing companion leaves four blanks, which keeps the later suffixes in their own columns.
  const std::string expected =
      "  23  BRASS KNOT   .MUS.STR    .PIC\r\n"
      "   8  CLOUDHOPPER  .MUS            \r\n"
      " 112  ZIGZAG       .MUS    .WDS    \r\n";
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("DEMO.AS"))), expected);
  // Three lines of 35 characters, each with CR LF, make 3 * 37 = 111 bytes.
  EXPECT_EQ(expected.size(), 111u);

  // A count that does not fit its field shifts the line: an LNX entry may declare -100
  // blocks, which reads no data and is listed in the Short format.
  TempDir wide;
  std::vector<ArchiveFile> odd = {fileOf("ODD.MUS", {})};
  // -100 needs four characters where the number has three columns, so it is written whole behind a
  // percent sign and the line grows by two.
  odd[0].blocks = -100;
  writeFileBytes(wide.file("ODD.LNX"), lnxArchive(odd));
  runMusdir(wide.path, bytesOf("odd.lnx\rs"));
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(wide.file("ODD.LS"))),
                      " %-100  ODD          .MUS            \r\n");
}

TEST(WholeRun, FailuresInTheDataPassLeaveAnEmptyListing) {
  struct Case {
    std::string what;
    std::vector<ArchiveFile> files;
    std::string format;
    int failure;
  };
  // 130 * 254 is 33020 bytes, more than the 32,767 a signed 16-bit number holds, while 129 blocks
  // (32766) would still fit. The entry is no song, yet it ends the run.
  ArchiveFile huge = patternFile("BIG.PRG", 130 * 254);
  ArchiveFile empty = fileOf("EMPTY.MUS", {});
  empty.blocks = 0;
  const std::vector<Case> cases = {
      {"an entry of 130 blocks", {patternFile("A.MUS", 100), huge}, "S", 5},
      {"a song of no blocks in the Long format", {empty}, "L", 5},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFileBytes(dir.file("X.LNX"), lnxArchive(c.files));
    ProcessResult run = runMusdir(dir.path, bytesOf("X.LNX\r" + c.format));
    EXPECT_EQ(run.exitStatus, 0);
    // The literal 0 pads failure 5 to "Error 05", so this expectation suits one-digit failures
    // only.
    EXPECT_NE(run.output.find("Error 0" + std::to_string(c.failure) + " occurred"), std::string::npos)
        << c.what << "\n"
        << run.output;
    // In the first case A.MUS comes before the failing entry, yet not even its line may be left in
    // the listing.
    EXPECT_TRUE(readFileBytes(dir.file("X.L" + c.format)).empty()) << c.what;
  }
  // The same song of no blocks is listed in the Short format.
  TempDir dir;
  writeFileBytes(dir.file("X.LNX"), lnxArchive({empty}));
  runMusdir(dir.path, bytesOf("X.LNX\rS"));
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("X.LS"))), "   0  EMPTY        .MUS            \r\n");
}

TEST(WholeRun, ALeadInWithoutItsZerosIsAnErrorInFile) {
  TempDir dir;
  // No byte is zero, so the lead-in's zeros cannot be found at any offset.
  Bytes archive(600, 'A');
  writeFileBytes(dir.file("BAD.LNX"), archive);
  ProcessResult run = runMusdir(dir.path, bytesOf("bad.lnx\rL"));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.output.find("\nError in file\n"), std::string::npos) << run.output;
  // Bad archive data has its own message; "occurred" would mean that the run ended in a numbered
  // failure instead.
  EXPECT_EQ(run.output.find("occurred"), std::string::npos);
  EXPECT_TRUE(readFileBytes(dir.file("BAD.LL")).empty());
}

TEST(WholeRun, TheListingStandsBesideTheArchiveInTheTypedDirectory) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("Music/Old"));
  writeFileBytes(dir.file("Music/Old/songs.lnx"), lnxArchive(typicalFiles()));
  // MUSIC\OLD\SONGS has more than 8 bytes: refused before any file is opened.
  ProcessResult run = runMusdir(dir.path, bytesOf("music\\old\\songs.lnx\rs"));
  EXPECT_NE(run.output.find("Invalid filename."), std::string::npos);

  // With a one-letter directory, M\SONGS has 7 bytes and keeps within the limit of 8.
  std::filesystem::create_directories(dir.file("m"));
  writeFileBytes(dir.file("m/songs.lnx"), lnxArchive(typicalFiles()));
  run = runMusdir(dir.path, bytesOf("m\\songs.lnx\rs"));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("m/SONGS.LS"))), TYPICAL_SHORT) << run.output;
}

}  // namespace
