// A run of many jobs killed at random moments: it ends by the signal, says nothing, and
// leaves no temporary name behind; every listing that stands is whole.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/collection_run.h"
#include "support/fuse_folder.h"
#include "support/same_text.h"

namespace {

namespace fs = std::filesystem;

// Kills runs of 64 jobs over 300 archives into `out` at random moments of their work:
// each ends by the signal (or has ended before it), says nothing, leaves no temporary,
// and every listing stands whole.
void killAtRandomMoments(const std::string& out, const std::string& context) {
  TempDir in;
  fs::create_directory(in.file("d"));
  const Bytes archive = smallArchive(ArchiveKind::LNX, "T");
  const Bytes listing = *dialogueListing(archive, ArchiveKind::LNX, 'S').listing;
  constexpr int ARCHIVES = 300;
  for (int k = 0; k < ARCHIVES; ++k) writeFileBytes(in.file("d/" + std::to_string(1000 + k) + ".lnx"), archive);
  std::mt19937 random(20270104);
  std::uniform_int_distribution<int> moment(0, 40000);  // microseconds after the start
  // -o keeps the tree: the listings of d go into out/d.
  const std::string placed = out + "/d";
  fs::create_directory(placed);
  int killed = 0;
  for (int round = 0; round < 20; ++round) {
    // Each listing stands already, so that every job replaces one: its new file takes a
    // temporary name before the rename, on every kind of folder.
    for (int k = 0; k < ARCHIVES; ++k) writeFileBytes(placed + "/" + std::to_string(1000 + k) + ".LS", listing);
    const std::string errors = in.file("errors");
    writeFileBytes(errors, {});  // also for a run killed before it opened it
    BackgroundRun run;
    run.args = {"-q", "-s", "-j", "64", "-o", out, in.file("d")};
    run.errorsFile = errors;
    const pid_t pid = startMusdir(run);
    ASSERT_GT(pid, 0);
    ::usleep(static_cast<useconds_t>(moment(random)));
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string at = context + ", round " + std::to_string(round);
    if (WIFSIGNALED(status)) {
      ++killed;
      EXPECT_EQ(WTERMSIG(status), SIGTERM) << at;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << at << ": " << status;
    }
    EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(errors)), "") << at;
    for (const auto& entry : fs::directory_iterator(placed)) {
      const std::string name = entry.path().filename().string();
      // FUSE's own stand-in for a file removed while a process still had it open (an old
      // listing looked at as the run was killed), which goes once the file is released.
      if (name.starts_with(".fuse_hidden")) continue;
      ASSERT_NE(name[0], '.') << at << ": a temporary is left: " << name;
      EXPECT_PRED_FORMAT2(sameText, readFileBytes(entry.path().string()), listing) << at << ": " << name;
    }
  }
  EXPECT_GT(killed, 0) << context << ": no kill met a run under way";
}

TEST(CommandLineSignals, AKilledRunLeavesNoTemporaryOnAFolderOfNamelessFiles) {
  TempDir out;
  killAtRandomMoments(out.path, "a folder of nameless files");
}

TEST(CommandLineSignals, AKilledRunLeavesNoTemporaryOnAFolderWithoutNamelessFiles) {
  FuseFolder out;
  if (!out.skipReason.empty()) GTEST_SKIP() << out.skipReason;
  killAtRandomMoments(out.path, "a folder without nameless files");
}

}  // namespace
