// Every way a run ends, on a pseudo-terminal, in the variants the other terminal tests
// leave out (insert mode, "Error in file", failures before and in the directory): the
// terminal's settings come back as they were, and the cursor is visible; its shape is
// given back when insert mode changed it, and left alone otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/console.h"
#include "support/archive_builder.h"
#include "support/pty_run.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"

namespace {

const std::string BANNER = ".ARK/LNX (sids) viewer. Input the name of a file.";
const std::string FORMAT_PROMPT = "(S)hort or (L)ong format ?";
const std::string KEY_PROMPT_TEXT = "Hit any key to return to system";
const std::string INSERT = "\x1b[2~";

// The shape the terminal's cursor has once the program has given it back.
int normalShape() {
  VtScreen vt = makeVtScreen(25, 80);
  feedVt(vt, cursorRestoreBytesFor(cursorStyleFor("xterm")));
  return vt.cursorShape;
}

struct EndCase {
  std::string what;
  std::string archiveName;  // an archive put in the folder first, if not empty
  Bytes archive;
  std::string nameKeys;
  std::string formatKey;  // sent once the format prompt shows; empty: none
  std::string endText;    // what the end writes
  bool keyPrompt;
  std::vector<std::string> files;  // what the folder holds afterwards
};

TEST(TerminalEnds, EveryEndGivesTheTerminalBack) {
  const Bytes songs = lnxArchive({fileOf("TUNE.MUS", songData({"TUNE"}, 300)), patternFile("TUNE.STR", 90)});
  const Bytes noZeros(254, 'A');
  // clang-format off
  const std::vector<EndCase> cases = {
      {"normal end, the name typed in insert mode", "SONGS.LNX", songs, INSERT + "songs.lnx\r", "s",
       FORMAT_PROMPT + " S", false, {"SONGS.LNX", "SONGS.LS"}},
      {"Invalid filename., typed in insert mode", "", {}, "ab" + INSERT + "c.lnk\r", "", "Invalid filename.", false,
       {}},
      {"Error in file", "BAD.LNX", noZeros, "bad.lnx\r", "l", "Error in file", false, {"BAD.LL", "BAD.LNX"}},
      {"failure 64 at the opening, with the key prompt", "", {}, "a.lnx.ark\r", "s", "Error 64 occurred", true, {}},
      {"failure 9 in an empty ARK directory, with the key prompt", "", {}, "new.ark\r", "L", "Error 09 occurred",
       true, {"NEW.AL", "NEW.ARK"}},
      {"a break in insert mode", "", {}, "ab" + INSERT + "x\x03", "", "? abx*Break*", true, {}},
  };
  // clang-format on
  const int shape = normalShape();
  for (const EndCase& c : cases) {
    TempDir dir;
    if (!c.archiveName.empty()) writeFileBytes(dir.file(c.archiveName), c.archive);
    PtyRun run;
    startPty(run, dir.path);
    ASSERT_TRUE(waitForText(run, BANNER)) << c.what;
    sendKeys(run, c.nameKeys);
    if (!c.formatKey.empty()) {
      ASSERT_TRUE(waitForText(run, FORMAT_PROMPT)) << c.what << "\n" << vtText(run.screen);
      sendKeys(run, c.formatKey);
    }
    ASSERT_TRUE(waitForText(run, c.endText)) << c.what << "\n" << vtText(run.screen);
    if (c.keyPrompt) {
      ASSERT_TRUE(waitForText(run, KEY_PROMPT_TEXT)) << c.what << "\n" << vtText(run.screen);
      usleep(600 * 1000);  // keys typed before the prompt's pause ends are dropped
      sendKeys(run, "x");
    }
    ASSERT_TRUE(waitForExit(run)) << c.what << "\n" << vtText(run.screen);
    EXPECT_EQ(run.exitStatus, 0) << c.what;
    EXPECT_TRUE(sameSettings(run.before, currentSettings(run))) << c.what;
    EXPECT_TRUE(run.screen.cursorVisible) << c.what;
    const bool insertUsed = c.nameKeys.find(INSERT) != std::string::npos;
    EXPECT_EQ(run.screen.cursorShape, insertUsed ? shape : -1) << c.what;
    EXPECT_EQ(vtText(run.screen).find(KEY_PROMPT_TEXT) != std::string::npos, c.keyPrompt) << c.what;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.files) << c.what;
    closePty(run);
  }
}

}  // namespace
