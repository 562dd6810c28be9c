// The command line: a lone --help or --version answers as text and ends; any other
// arguments are ignored and the dialogue starts as without them.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

// Found in the output, it shows that the dialogue started; its absence shows that the option was
// answered instead.
const std::string BANNER = ".ARK/LNX (sids) viewer. Input the name of a file.";

TEST(CommandLine, HelpAndVersionPrintPlainTextAndExitZero) {
  TempDir dir;
  const ProcessResult help = runMusdir(dir.path, {}, 20000, {"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  // Searching backwards from position 0 can match only at the very start, so nothing may precede
  // the usage line.
  EXPECT_EQ(help.output.rfind("Usage: musdir\n", 0), 0u) << help.output;
  EXPECT_NE(help.output.find("man musdir"), std::string::npos);
  EXPECT_EQ(help.output.find('\x1b'), std::string::npos) << "no screen control";
  EXPECT_EQ(help.output.find(BANNER), std::string::npos) << "no dialogue";

  const ProcessResult version = runMusdir(dir.path, {}, 20000, {"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  // The match must cover the whole output: "musdir 1.2.3" and a newline pass, a further line or an
  // escape sequence fails.
  EXPECT_TRUE(std::regex_match(version.output, std::regex("musdir [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.output;
  EXPECT_TRUE(filesIn(dir).empty());
}

TEST(CommandLine, OtherArgumentsAreIgnored) {
  // An option counts only when it is the sole argument, so even two known ones together start the
  // dialogue.
  const std::vector<std::vector<std::string>> cases = {
      {"--help", "extra"}, {"--version", "--help"}, {"-h"}, {"SONGS.LNX"}, {"--bogus"}};
  for (const auto& args : cases) {
    TempDir dir;
    // The dialogue starts and the input ends inside the name line: failure 62.
    const ProcessResult run = runMusdir(dir.path, bytesOf("SONG"), 20000, args);
    // The error is reported inside the dialogue; the exit status stays 0.
    EXPECT_EQ(run.exitStatus, 0) << args[0];
    EXPECT_NE(run.output.find(BANNER), std::string::npos) << args[0];
    EXPECT_NE(run.output.find("Error 62 occurred"), std::string::npos) << args[0] << run.output;
    EXPECT_EQ(run.output.find("Usage:"), std::string::npos) << args[0];
  }
}

TEST(CommandLine, AHelpThatCannotBeWrittenIsReported) {
  TempDir dir;
  // Writes to /dev/full fail with "no space left". The shell is there for the redirection, which
  // takes standard output only, so the message must reach the captured output through standard
  // error.
  const ProcessResult run =
      runProgramIn(dir.path, {}, "/bin/sh", 20000, {"-c", concat({"'", musdirBinary(), "' --help > /dev/full"})});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.output.find("musdir: write error"), std::string::npos) << run.output;
}

}  // namespace
