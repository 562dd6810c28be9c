// The command line's front door: --help and --version answer as text and end; any other
// arguments are the command line's, and the dialogue starts only without any.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

// Runs the built program in an empty temporary folder for each case and judges it from outside, by
// its exit status, the text it prints and the files it leaves. The first two tests take the
// absence of this banner as the sign that the dialogue never started.
const std::string BANNER = ".ARK/LNX (sids) viewer. Input the name of a file.";

TEST(CommandLine, HelpAndVersionPrintPlainTextAndExitZero) {
  TempDir dir;
  const ProcessResult help = runMusdir(dir.path, {}, 20000, {"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  // With a start position of 0, rfind can match only at the very beginning, so 0 means the output
  // starts with this text.
  EXPECT_EQ(help.output.rfind("Usage: musdir\n", 0), 0u) << help.output;
  EXPECT_NE(help.output.find("man musdir"), std::string::npos);
  EXPECT_EQ(help.output.find('\x1b'), std::string::npos) << "no screen control";
  EXPECT_EQ(help.output.find(BANNER), std::string::npos) << "no dialogue";

  const ProcessResult version = runMusdir(dir.path, {}, 20000, {"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  // regex_match must cover the whole output, so an extra line or a missing newline fails.
  EXPECT_TRUE(std::regex_match(version.output, std::regex("musdir [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.output;
  EXPECT_TRUE(filesIn(dir).empty());
}

TEST(CommandLine, AnyOtherArgumentsAreTheCommandLines) {
  struct Case {
    std::vector<std::string> args;
    int exitStatus;
    std::string starts;  // how the output begins
  };
  // Where both options are given the first one decides: --version before --help must begin with
  // "musdir ", not "Usage: ".
  const std::vector<Case> cases = {
      {{"--help", "extra"}, 0, "Usage: musdir\n"},
      {{"--version", "--help"}, 0, "musdir "},
      {{"-h"}, 2, "musdir: invalid option -- 'h'\nTry 'musdir --help' for more information.\n"},
      {{"SONGS.LNX"}, 1, "musdir: SONGS.LNX: No such file or directory\n"},
      {{"--bogus"}, 2, "musdir: unrecognized option '--bogus'\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // What the dialogue would have read: the name line, then the format key.
    const ProcessResult run = runMusdir(dir.path, bytesOf("SONGS.LNX\rS"), 20000, c.args);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << c.args[0];
    EXPECT_EQ(run.output.rfind(c.starts, 0), 0u) << c.args[0] << ": " << run.output;
    EXPECT_EQ(run.output.find(BANNER), std::string::npos) << c.args[0];
    EXPECT_TRUE(filesIn(dir).empty()) << c.args[0] << ": the command line creates no archive and no listing";
  }
}

TEST(CommandLine, AHelpThatCannotBeWrittenIsReported) {
  TempDir dir;
  // Writes to /dev/full fail as on a full disk. Only standard output goes there, so the message
  // checked below arrives by standard error.
  const ProcessResult run =
      runProgramIn(dir.path, {}, "/bin/sh", 20000, {"-c", concat({"'", musdirBinary(), "' --help > /dev/full"})});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.output.find("musdir: write error"), std::string::npos) << run.output;
}

}  // namespace
