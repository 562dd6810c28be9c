// Whole runs of the built program with piped input, in a fresh directory each.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// Scripts the program's standard input byte by byte and judges each run by its output and the
// files it leaves, mostly with the exit status as well. Most tests hand the whole input to
// runMusdir at once. The last test forks the program itself, feeds it keys in portions over its
// own pipes, and compares the transcript with runMusdir's. Failure reports are matched as "Error",
// a two-digit number and the shared text below, which stops before the address.
const std::string FAILURE_HEAD = " occurred in module MUSDIR   at address ";

TEST(PipedRun, InvalidNamesStopWithoutTouchingAnyFile) {
  // SONGS.LNX.ARK has nine characters before its last dot, as ABCDEFGHI.LNX has; A.LNX.ARK in a
  // later test has five and fails with 64 instead.
  for (std::string name :
       {".LNX", "ABCDEFGHI.LNX", "SONGS.LN", "SONGS.MUS", "SONGS", "", "C:\\MUSIC\\SONGS.LNX", "SONGS.LNX.ARK"}) {
    TempDir dir;
    // The L would answer the format prompt, so a name wrongly accepted would go on to create files
    // and fail the checks below.
    ProcessResult run = runMusdir(dir.path, bytesOf(name + "\rL"));
    EXPECT_EQ(run.exitStatus, 0) << name;
    EXPECT_NE(run.output.find("Invalid filename.\n"), std::string::npos) << name << run.output;
    EXPECT_EQ(run.output.find("(S)hort"), std::string::npos) << name;
    EXPECT_TRUE(filesIn(dir).empty()) << name;
  }
}

TEST(PipedRun, AMissingArchiveIsCreatedEmptyAndFailsInItsDirectory) {
  struct Case {
    std::string input;
    std::vector<std::string> files;
    int failure;
  };
  // The listing's extension is the archive's first letter plus the format key in upper case: LNX
  // with L gives LL, ARK with s gives AS. The names stand in sorted order because they are
  // compared directly with filesIn.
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
    // The literal 0 pads one-digit numbers only: 5 gives "Error 05", while 62 would give "Error
    // 062".
    const std::string text = "Error 0" + std::to_string(c.failure) + FAILURE_HEAD;
    EXPECT_NE(run.output.find(text), std::string::npos) << c.input << "\n" << run.output;
    EXPECT_EQ(run.output.find("Hit any key"), std::string::npos);
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << "plain output has no escape sequences";
  }
}

TEST(PipedRun, AnExistingListingIsEmptiedByAFailedRun) {
  TempDir dir;
  // No archive is put beside the listing, so the run fails on an empty one, after the listing has
  // already been opened and cut to nothing.
  writeFileBytes(dir.file("SONGS.LL"), bytesOf("old listing"));
  ProcessResult run = runMusdir(dir.path, bytesOf("SONGS.LNX\rL"));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(readFileBytes(dir.file("SONGS.LL")).empty());
}

TEST(PipedRun, ALineWithTwoValuesIsAskedForAgain) {
  TempDir dir;
  // Two refused lines, one with a comma and one with text behind a closing quote, come before the
  // accepted name.
  ProcessResult run = runMusdir(dir.path, bytesOf("a.lnx,b\r\"\"x\rsongs.lnx\rL"));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.output.find("? a.lnx,b\n"), std::string::npos) << run.output;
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
    ProcessResult run = runMusdir(dir.path, bytesOf("SONGS.LNX\nL"));
    EXPECT_NE(run.output.find("Error 62" + FAILURE_HEAD), std::string::npos) << run.output;
    EXPECT_TRUE(filesIn(dir).empty());
  }
  {  // at the format key: the quiet end, nothing opened, nothing said
    TempDir dir;
    ProcessResult run = runMusdir(dir.path, bytesOf("songs.lnx\rxyz"));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output.find("Error"), std::string::npos) << run.output;
    EXPECT_TRUE(filesIn(dir).empty());
  }
}

TEST(PipedRun, ABreakByteEndsTheRunBehindTheTypedText) {
  TempDir dir;
  // The format prompt drops this same byte, but in the name line it ends the run. Without it
  // SONGS.LNX would be a valid name and leave two files.
  ProcessResult run = runMusdir(dir.path, bytesOf("SONGS\x03.LNX\rL"));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.output.find("? SONGS*Break*"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Hit any key"), std::string::npos);
  EXPECT_TRUE(filesIn(dir).empty());
}

TEST(PipedRun, NamesTheFileSystemCannotTakeFailWith64AndCreateNothing) {
  // These pass the name check and fail only at the opening, after the format key; without the L
  // the run would end quietly at the prompt.
  for (std::string name :
       {"A.LNX.ARK", "A*.LNX", "A?.ARK", "A;B.LNX", "A+B.LNX", "A<.LNX", "[A].ARK", "A|B.LNX", "AB:C.LNX"}) {
    TempDir dir;
    ProcessResult run = runMusdir(dir.path, bytesOf(name + "\rL"));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.output.find("Error 64" + FAILURE_HEAD), std::string::npos) << name << "\n" << run.output;
    EXPECT_TRUE(filesIn(dir).empty()) << name;
  }
}

// Keys fed a few at a time through a pipe: before each wait for a key the screen so far
// has gone out (the prompt, and the echo of the keys taken), and the whole transcript is
// that of the same keys piped in at once.
TEST(PipedRun, WhatIsShownGoesOutBeforeEveryWaitForAKey) {
  TempDir dir;
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const std::string binary = musdirBinary();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child must close its copy of in[1] too, or it would hold its own input open and never see
  // it end.
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[0]);
    ::close(out[1]);
    if (::chdir(dir.path.c_str()) == 0) ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  std::string shown;
  // Reads what the program writes until `wanted` ends it, or gives up after a while.
  const auto shownUpTo = [&](const std::string& wanted) {
    const long deadline = nowMs() + 10000;
    // Compares the tail, so output beyond the awaited text fails too. The size test comes first
    // because the unsigned subtraction would wrap. Earlier output stays in shown: "? " followed by
    // the echo "son" matches "? son".
    while (shown.size() < wanted.size() || shown.compare(shown.size() - wanted.size(), wanted.size(), wanted) != 0) {
      pollfd wait{out[0], POLLIN, 0};
      // Waiting in slices of 100 ms lets the deadline be checked even while the program is silent.
      if (nowMs() > deadline || ::poll(&wait, 1, 100) < 0) return false;
      if (wait.revents == 0) continue;
      char chunk[256];
      const ssize_t n = ::read(out[0], chunk, sizeof chunk);
      if (n <= 0) return false;
      shown.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  };
  // A failed ASSERT leaves only this lambda, not the test.
  const auto type = [&](const std::string& keys) {
    ASSERT_EQ(::write(in[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  };
  // EXPECT rather than ASSERT, so that a failure still reaches the closing of the pipes and the
  // waitpid below.
  EXPECT_TRUE(shownUpTo("? ")) << shown;
  type("son");
  EXPECT_TRUE(shownUpTo("? son")) << shown;
  type("gs.lnx");
  EXPECT_TRUE(shownUpTo("? songs.lnx")) << shown;
  type("\r");
  EXPECT_TRUE(shownUpTo("(S)hort or (L)ong format ? ")) << shown;
  type("L");
  ::close(in[1]);
  char chunk[256];
  // Reads to end of file, which can come only because the parent closed its own copy of out[1]
  // after the fork.
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) shown.append(chunk, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The first run left its files in dir, and the second must also start without an archive.
  TempDir again;
  EXPECT_EQ(shown, runMusdir(again.path, bytesOf("songs.lnx\rL")).output);
}

}  // namespace
