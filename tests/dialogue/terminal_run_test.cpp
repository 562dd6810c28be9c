// Whole runs on a pseudo-terminal: what a user at a terminal sees, keys as the terminal
// sends them, and the terminal's settings given back after every end.
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/pty_run.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

std::string row(const PtyRun& run, int r) { return vtTrimmedRow(run.screen, r); }

// Two songs among other files, so that the count-down is shown twice.
Bytes songsArchive() {
  return lnxArchive({fileOf("TUNE.MUS", songData({"TUNE"}, 600)), patternFile("TUNE.STR", 300),
                     patternFile("DEMO.PRG", 900), fileOf("ZAP.MUS", songData({"ZAP"}, 200)),
                     patternFile("README", 50)});
}

const std::string BANNER = ".ARK/LNX (sids) viewer. Input the name of a file.";
const std::string FORMAT_PROMPT = "(S)hort or (L)ong format ?";

struct PtyTest : ::testing::Test {
  TempDir dir;
  PtyRun run;
  void start(int rows = 25, int columns = 80) {
    startPty(run, dir.path, rows, columns);
    // Keys typed before the program has its terminal in raw mode would be echoed by the
    // terminal, and an Enter among them would arrive as a line feed.
    ASSERT_TRUE(waitForText(run, BANNER)) << vtText(run.screen);
  }
  void finishNormally() {
    ASSERT_TRUE(waitForExit(run)) << vtText(run.screen);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(sameSettings(run.before, currentSettings(run)));
    EXPECT_TRUE(run.screen.cursorVisible);
  }
  // Keys typed before the prompt's short pause ends are dropped as typed ahead.
  void pressKeyAtPrompt(const std::string& key = "x") {
    usleep(600 * 1000);
    sendKeys(run, key);
  }
  void TearDown() override { closePty(run); }
};

TEST_F(PtyTest, ANormalRunLeavesTheScreenAsTheDialogueDrewIt) {
  writeFileBytes(dir.file("SONGS.LNX"), songsArchive());
  start();
  sendKeys(run, "songs.lnx\r");
  ASSERT_TRUE(waitForText(run, FORMAT_PROMPT));
  sendKeys(run, "x1\x1b[A\x1b");  // ignored at the format prompt
  usleep(200 * 1000);             // Esc alone is told from Alt-l by the pause after it
  sendKeys(run, "l");
  finishNormally();
  EXPECT_EQ(row(run, 1), BANNER);
  EXPECT_EQ(row(run, 2), "? songs.lnx");
  EXPECT_EQ(row(run, 3), "");
  EXPECT_EQ(row(run, 4), FORMAT_PROMPT + " L");
  EXPECT_EQ(row(run, 5), "");
  EXPECT_EQ(vtRow(run.screen, 6).substr(0, 5), "     ");  // the count-down, wiped
  EXPECT_EQ(run.screen.cursorRow, 7);
  EXPECT_EQ(run.screen.cursorColumn, 1);
  EXPECT_EQ(textOf(readFileBytes(dir.file("SONGS.LL"))).substr(0, 6), "   3  ");
}

TEST_F(PtyTest, ARefusedLineMovesTheLaterRowsButNotTheCountdown) {
  writeFileBytes(dir.file("SONGS.LNX"), songsArchive());
  start();
  sendKeys(run, "a.lnx,b\r");
  ASSERT_TRUE(waitForScreen(run, [](const VtScreen& vt) { return vtRow(vt, 5).substr(0, 2) == "? "; }));
  sendKeys(run, "songs.lnx\r");
  ASSERT_TRUE(waitForText(run, FORMAT_PROMPT));
  sendKeys(run, "s");
  finishNormally();
  EXPECT_EQ(row(run, 2), "? a.lnx,b");
  EXPECT_EQ(row(run, 3), "");
  EXPECT_EQ(vtRow(run.screen, 4).substr(0, 16), std::string(15, ' ') + " ");
  EXPECT_EQ(row(run, 5), "? songs.lnx");
  EXPECT_EQ(row(run, 6), "");  // the empty line, overwritten by the count-down and wiped
  EXPECT_EQ(row(run, 7), FORMAT_PROMPT + " S");
  EXPECT_EQ(run.screen.cursorRow, 7);
}

TEST_F(PtyTest, EditingKeysAsTheTerminalSendsThem) {
  writeFileBytes(dir.file("SONGS.LNX"), songsArchive());
  start();
  // Q, Home, Delete, End, four times Left, Backspace (the terminal's erase byte), Enter.
  sendKeys(run, "QSONGSX.LNX\x1b[H\x1b[3~\x1b[F\x1b[D\x1b[D\x1b[D\x1b[D\x7f\r");
  ASSERT_TRUE(waitForText(run, FORMAT_PROMPT)) << vtText(run.screen);
  EXPECT_EQ(row(run, 2), "? SONGS.LNX");
  sendKeys(run, "S");
  finishNormally();
  EXPECT_TRUE(fileExists(dir.file("SONGS.LS")));
}

TEST_F(PtyTest, ANameLongerThanARowWrapsAndTheMessageFollowsIt) {
  start();
  sendKeys(run, std::string(100, 'N') + "\r");
  ASSERT_TRUE(waitForText(run, "Invalid filename."));
  finishNormally();
  EXPECT_EQ(row(run, 2), "? " + std::string(78, 'N'));
  EXPECT_EQ(row(run, 3), std::string(22, 'N'));
  EXPECT_EQ(row(run, 4), "Invalid filename.");
  EXPECT_EQ(run.screen.cursorRow, 5);
}

TEST_F(PtyTest, AFailureInTheDataPassShowsTheReportAndWaitsForAKey) {
  writeFileBytes(dir.file("BIG.LNX"),
                 lnxArchive({fileOf("A.MUS", songData({"A"}, 100)), patternFile("HUGE.PRG", 130 * 254)}));
  start();
  sendKeys(run, "big.lnx\r");
  ASSERT_TRUE(waitForText(run, FORMAT_PROMPT));
  sendKeys(run, "L");
  ASSERT_TRUE(waitForText(run, "Hit any key to return to system")) << vtText(run.screen);
  EXPECT_EQ(row(run, 6), "   1");
  EXPECT_EQ(row(run, 7), "");
  EXPECT_EQ(row(run, 8).substr(0, 48), "Error 05 occurred in module MUSDIR   at address ");
  EXPECT_EQ(row(run, 9), "");
  EXPECT_EQ(row(run, 10), "Hit any key to return to system");
  pressKeyAtPrompt();
  finishNormally();
  EXPECT_EQ(run.screen.cursorRow, 11);
  EXPECT_EQ(run.screen.cursorColumn, 1);
  EXPECT_TRUE(readFileBytes(dir.file("BIG.LL")).empty());
}

TEST_F(PtyTest, CtrlCWhileTheNameIsTypedBreaksBehindTheText) {
  start();
  sendKeys(run, "SONGS.LNX\x1b[D\x1b[D\x03");
  ASSERT_TRUE(waitForText(run, "Hit any key to return to system")) << vtText(run.screen);
  EXPECT_EQ(row(run, 2), "? SONGS.LNX*Break*");
  EXPECT_EQ(row(run, 3), "Hit any key to return to system");
  pressKeyAtPrompt("\x03");  // any key, Ctrl-C too
  finishNormally();
  EXPECT_EQ(run.screen.cursorRow, 4);
  EXPECT_FALSE(fileExists(dir.file("SONGS.LNX")));
}

TEST_F(PtyTest, SignalsGiveTheTerminalBack) {
  struct Case {
    std::string what;
    std::string keys;
    std::string waitFor;
    int signal;
  };
  const std::vector<Case> cases = {
      {"format key, SIGTERM", "songs.lnx\r", FORMAT_PROMPT, SIGTERM},
      {"format key, SIGHUP", "songs.lnx\r", FORMAT_PROMPT, SIGHUP},
      {"key prompt, SIGTERM", "a.lnx\x03", "Hit any key", SIGTERM},
      {"key prompt, SIGHUP", "a.lnx\x03", "Hit any key", SIGHUP},
  };
  for (const Case& c : cases) {
    PtyRun one;
    TempDir where;
    startPty(one, where.path);
    ASSERT_TRUE(waitForText(one, BANNER)) << c.what;
    sendKeys(one, c.keys);
    ASSERT_TRUE(waitForText(one, c.waitFor)) << c.what << "\n" << vtText(one.screen);
    kill(one.pid, c.signal);
    ASSERT_TRUE(waitForExit(one)) << c.what;
    EXPECT_EQ(one.signal, c.signal) << c.what;
    EXPECT_TRUE(sameSettings(one.before, currentSettings(one))) << c.what;
    EXPECT_TRUE(one.screen.cursorVisible) << c.what;
    closePty(one);
  }
}

}  // namespace
