// Whole runs of the built program with piped input, in a fresh directory each.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// Stops before the address itself, whose digits depend on the place in the source that reported
// the failure.
const std::string FAILURE_HEAD = " occurred in module MUSDIR   at address ";

TEST(PipedRun, InvalidNamesStopWithoutTouchingAnyFile) {
  for (std::string name : {".LNX", "ABCDEFGHI.LNX", "SONGS.LN", "SONGS.MUS", "SONGS", "", "C:\\MUSIC\\SONGS.LNX",
                           "SONGS.LNX.ARK"}) {
    TempDir dir;
    // The carriage return ends the name line, and the L stands ready as the format key. A name
    // wrongly accepted would therefore carry the run on to opening files.
    ProcessResult run = runMusdir(dir.path, bytesOf(name + "\rL"));
    EXPECT_EQ(run.exitStatus, 0) << name;
    EXPECT_NE(run.output.find("Invalid filename.\n"), std::string::npos) << name << run.output;
    // The format question must not appear, which shows that the run stopped at the name.
    EXPECT_EQ(run.output.find("(S)hort"), std::string::npos) << name;
    EXPECT_TRUE(filesIn(dir).empty()) << name;
  }
}

TEST(PipedRun, AMissingArchiveIsCreatedEmptyAndFailsInItsDirectory) {
  struct Case {
    std::string input;
    // Compared as a whole and in order, so each row lists its names alphabetically.
    std::vector<std::string> files;
    int failure;
  };
  // An empty LNX fails with 5 and an empty ARK with 9. The files show the typed name in capitals,
  // and the listing is there too, although the run failed. In the last row the line feed, x, q, 1
  // and 0x03 are passed over before l picks the long format.
  const std::vector<Case> cases = {
      {"songs.lnx\rL", {"SONGS.LL", "SONGS.LNX"}, 5},
      {"  \"tunes.ark\"  \rs", {"TUNES.ARK", "TUNES.AS"}, 9},
      {"x.lnx\r\nxq1\x03l", {"X.LL", "X.LNX"}, 5},  // keys other than L and S are dropped, 0x03 too
  };
  for (const Case& c : cases) {
    TempDir dir;
    ProcessResult run = runMusdir(dir.path, bytesOf(c.input));
    EXPECT_EQ(run.exitStatus, 0) << c.input;
    EXPECT_EQ(filesIn(dir), c.files) << c.input;
    for (const std::string& file : c.files) EXPECT_TRUE(readFileBytes(dir.file(file)).empty()) << file;
    // The zero is part of the literal, which fits only failures of one digit: 5 gives "Error 05".
    const std::string text = "Error 0" + std::to_string(c.failure) + FAILURE_HEAD;
    EXPECT_NE(run.output.find(text), std::string::npos) << c.input << "\n" << run.output;
    EXPECT_EQ(run.output.find("Hit any key"), std::string::npos);
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << "plain output has no escape sequences";
  }
}

TEST(PipedRun, AnExistingListingIsEmptiedByAFailedRun) {
  TempDir dir;
  // The old text makes the difference visible: the listing is opened for writing before the
  // archive turns out to be unreadable, so its former content is lost.
  writeFileBytes(dir.file("SONGS.LL"), bytesOf("old listing"));
  ProcessResult run = runMusdir(dir.path, bytesOf("SONGS.LNX\rL"));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(readFileBytes(dir.file("SONGS.LL")).empty());
}

TEST(PipedRun, ALineWithTwoValuesIsAskedForAgain) {
  TempDir dir;
  // Three name lines and one key. The first has a second value behind a comma, the second has an x
  // behind its closing quote, and only the third is taken as a name.
  ProcessResult run = runMusdir(dir.path, bytesOf("a.lnx,b\r\"\"x\rsongs.lnx\rL"));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.output.find("? a.lnx,b\n"), std::string::npos) << run.output;
  // Includes the line of 15 blanks before the question mark, so the match covers more of the
  // repeated prompt than the echoed line.
  EXPECT_NE(run.output.find("\n" + std::string(15, ' ') + "\n? \"\"x\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("? songs.lnx\n"), std::string::npos) << run.output;
  EXPECT_TRUE(fileExists(dir.file("SONGS.LNX")));
}

TEST(PipedRun, InputEndingEarly) {
  {  // inside the name line: failure 62, no file, no key prompt
    TempDir dir;
    ProcessResult run = runMusdir(dir.path, bytesOf("songs.lnx"));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.output.find("Error 62" + FAILURE_HEAD), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Hit any key"), std::string::npos);
    EXPECT_TRUE(filesIn(dir).empty());
  }
  {  // a line feed does not end the name line
    TempDir dir;
    // Everything here, the L included, belongs to one name line that never gets its carriage
    // return, so the run ends as in the case above.
    ProcessResult run = runMusdir(dir.path, bytesOf("SONGS.LNX\nL"));
    EXPECT_NE(run.output.find("Error 62" + FAILURE_HEAD), std::string::npos) << run.output;
    EXPECT_TRUE(filesIn(dir).empty());
  }
  {  // at the format key: the quiet end, nothing opened, nothing said
    TempDir dir;
    // None of x, y and z is a format key, so the run is still waiting for one when the input ends.
    // Unlike an end inside the name, this reports no failure.
    ProcessResult run = runMusdir(dir.path, bytesOf("songs.lnx\rxyz"));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output.find("Error"), std::string::npos) << run.output;
    EXPECT_TRUE(filesIn(dir).empty());
  }
}

TEST(PipedRun, ABreakByteEndsTheRunBehindTheTypedText) {
  TempDir dir;
  ProcessResult run = runMusdir(dir.path, bytesOf("SONGS\x03.LNX\rL"));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.output.find("? SONGS*Break*"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Hit any key"), std::string::npos);
  EXPECT_TRUE(filesIn(dir).empty());
}

TEST(PipedRun, NamesTheFileSystemCannotTakeFailWith64AndCreateNothing) {
  // These names have a valid extension and a short enough base, so they are not turned down as
  // invalid filenames. They fail later, when a file is to be opened, and must leave not even an
  // empty listing behind.
  for (std::string name : {"A.LNX.ARK", "A*.LNX", "A?.ARK", "A;B.LNX", "A+B.LNX", "A<.LNX", "[A].ARK", "A|B.LNX",
                           "AB:C.LNX"}) {
    TempDir dir;
    ProcessResult run = runMusdir(dir.path, bytesOf(name + "\rL"));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.output.find("Error 64" + FAILURE_HEAD), std::string::npos) << name << "\n" << run.output;
    EXPECT_TRUE(filesIn(dir).empty()) << name;
  }
}

}  // namespace
