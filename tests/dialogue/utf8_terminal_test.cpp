// Runs in a UTF-8 locale: keys typed as UTF-8 are code page 437 characters of the name
// line, the screen shows them in UTF-8, and the name reaches the file system in UTF-8.
// Keys from a pipe, and every key in the C locale, stay bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/process.h"
#include "support/pty_run.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

const std::string BANNER = ".ARK/LNX (sids) viewer. Input the name of a file.";
const std::string FORMAT_PROMPT = "(S)hort or (L)ong format ?";
const std::string UTF8_LOCALE = "C.UTF-8";

bool utf8LocaleInstalled() {
  const bool there = std::setlocale(LC_CTYPE, UTF8_LOCALE.c_str()) != nullptr;
  std::setlocale(LC_CTYPE, "C");
  return there;
}

Bytes songsArchive() {
  return lnxArchive({fileOf("TUNE.MUS", songData({"TUNE"}, 600)), patternFile("DEMO.PRG", 300)});
}

std::string trimmedRow(const VtScreen& vt, int r) { return vtTrimmedRow(vt, r); }

struct Utf8Terminal : ::testing::Test {
  TempDir dir;
  PtyRun run;
  void SetUp() override {
    if (!utf8LocaleInstalled()) GTEST_SKIP() << "the " << UTF8_LOCALE << " locale is not installed";
  }
  void start(const std::string& locale) {
    run.environment = {"LC_ALL=" + locale};
    startPty(run, dir.path);
    run.screen.utf8 = locale == UTF8_LOCALE;  // the test terminal reads what a user's would
    ASSERT_TRUE(waitForText(run, BANNER)) << vtText(run.screen);
  }
  bool waitForRow2(const std::string& text) {
    return waitForScreen(run, [&](const VtScreen& vt) { return trimmedRow(vt, 2) == text; });
  }
  void finishNormally() {
    ASSERT_TRUE(waitForExit(run)) << vtText(run.screen);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(sameSettings(run.before, currentSettings(run)));
  }
  void TearDown() override { closePty(run); }
};

// The host's names are UTF-8: the typed é finds é, and the listing's name is uppercased
// from a to z only. The eight characters before the dot count é as one, as DOS does.
TEST_F(Utf8Terminal, ATypedNameFindsItsHostFileAndNamesTheListingInUtf8) {
  struct Case {
    std::string typed;
    std::string archive;
    std::string listing;
  };
  const std::vector<Case> cases = {
      {"caf\xc3\xa9.lnx", "caf\xc3\xa9.lnx", "CAF\xc3\xa9.LS"},
      {"abcdefg\xc3\x9f.LNX", "ABCDEFG\xc3\x9f.lnx", "ABCDEFG\xc3\x9f.LS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TempDir where;
    PtyRun one;
    writeFileBytes(where.file(c.archive), songsArchive());
    one.environment = {"LC_ALL=" + UTF8_LOCALE};
    startPty(one, where.path);
    one.screen.utf8 = true;
    ASSERT_TRUE(waitForText(one, BANNER));
    sendKeys(one, c.typed + "\r");
    ASSERT_TRUE(waitForText(one, FORMAT_PROMPT)) << vtText(one.screen);
    EXPECT_EQ(trimmedRow(one.screen, 2), "? " + c.typed);
    sendKeys(one, "s");
    ASSERT_TRUE(waitForExit(one)) << vtText(one.screen);
    EXPECT_EQ(one.exitStatus, 0);
    std::vector<std::string> expected = {c.archive, c.listing};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn(where), expected);  // no empty archive of another name created
    EXPECT_NE(textOf(readFileBytes(where.file(c.listing))).find("TUNE"), std::string::npos);
    closePty(one);
  }
}

// Left and Backspace take é as one character, and the echo redrawn after them is right.
TEST_F(Utf8Terminal, EditingKeysMoveByCharacters) {
  writeFileBytes(dir.file("caf\xc3\xa9.lnx"), songsArchive());
  start(UTF8_LOCALE);
  sendKeys(run, "cafe\xc3\xa9");
  ASSERT_TRUE(waitForRow2("? cafe\xc3\xa9"));
  EXPECT_EQ(run.screen.cursorColumn, 8);
  sendKeys(run, "\x1b[D\x7f");  // Left onto é, Backspace deletes the e before it
  ASSERT_TRUE(waitForRow2("? caf\xc3\xa9")) << vtText(run.screen);
  ASSERT_TRUE(waitForScreen(run, [](const VtScreen& vt) { return vt.cursorColumn == 6; }));
  sendKeys(run, "\x1b[F.lnx\r");
  ASSERT_TRUE(waitForText(run, FORMAT_PROMPT)) << vtText(run.screen);
  sendKeys(run, "l");
  finishNormally();
  EXPECT_TRUE(fileExists(dir.file("CAF\xc3\xa9.LL")));
}

// What code page 437 lacks is refused with a beep, the glyphs of control bytes included;
// the control characters the line takes are shown as their glyphs.
TEST_F(Utf8Terminal, RefusedCharactersBeepAndControlCharactersShowTheirGlyphs) {
  start(UTF8_LOCALE);
  // clang-format off
  sendKeys(run, "a\x01\x04\xe2\x82\xac\xe2\x98\xba" "b");  // a, Ctrl-A, Ctrl-D, euro, smiley, b
  // clang-format on
  ASSERT_TRUE(waitForRow2("? a\u263A\u2666b")) << vtText(run.screen);
  EXPECT_EQ(run.screen.bells, 2);
  EXPECT_EQ(run.screen.cursorColumn, 7);
  sendKeys(run, "\r");
  ASSERT_TRUE(waitForText(run, "Invalid filename."));
  finishNormally();
}

// In the C locale every byte is a key and a cell, as always: é typed is two characters,
// a control byte shows as "?", and the name's bytes go to the file system as they are.
TEST_F(Utf8Terminal, InTheCLocaleKeysAndCellsStayBytes) {
  writeFileBytes(dir.file("caf\xc3\xa9.lnx"), songsArchive());
  start("C");
  sendKeys(run, "\x01");
  ASSERT_TRUE(waitForRow2("? ?"));
  // clang-format off
  sendKeys(run, "\x7f" "caf\xc3\xa9");
  // clang-format on
  ASSERT_TRUE(waitForRow2("? caf\xc3\xa9")) << vtText(run.screen);
  EXPECT_EQ(run.screen.cursorColumn, 8);
  sendKeys(run, ".lnx\r");
  ASSERT_TRUE(waitForText(run, FORMAT_PROMPT)) << vtText(run.screen);
  sendKeys(run, "s");
  finishNormally();
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"CAF\xc3\xa9.LS", "caf\xc3\xa9.lnx"}));
}

// A name from a pipe already is the host's bytes, in any locale: it goes to the file
// system as it came, and é counts as its two bytes.
TEST(Utf8Piped, ANameFromAPipeKeepsItsBytes) {
  if (!utf8LocaleInstalled()) GTEST_SKIP() << "the " << UTF8_LOCALE << " locale is not installed";
  std::optional<std::string> saved;
  if (const char* value = std::getenv("LC_ALL")) saved = value;
  setenv("LC_ALL", UTF8_LOCALE.c_str(), 1);

  TempDir dir;
  writeFileBytes(dir.file("caf\xc3\xa9.lnx"), songsArchive());
  ProcessResult found = runMusdir(dir.path, bytesOf("caf\xc3\xa9.lnx\rs"));
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"CAF\xc3\xa9.LS", "caf\xc3\xa9.lnx"}));
  EXPECT_NE(found.output.find("? caf\xc3\xa9.lnx\n"), std::string::npos) << found.output;

  TempDir other;
  ProcessResult refused = runMusdir(other.path, bytesOf("abcdefg\xc3\xa9.lnx\rs"));
  EXPECT_NE(refused.output.find("Invalid filename."), std::string::npos) << refused.output;
  EXPECT_TRUE(filesIn(other).empty());

  if (saved)
    setenv("LC_ALL", saved->c_str(), 1);
  else
    unsetenv("LC_ALL");
}

}  // namespace
