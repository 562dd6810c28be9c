// More archives under way at once than there are slots for temporary names, on a folder
// where every new listing needs one.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/temporaries.h"
#include "support/collection_run.h"
#include "support/fuse_folder.h"
#include "support/same_text.h"

namespace {

std::size_t entriesIn(const std::string& folder) {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++n;
  }
  return n;
}

std::string numbered(int i) {
  std::string name = std::to_string(i);
  return std::string(3 - name.size(), '0') + name;
}

// 300 jobs, each held inside an archive that a pipe feeds only once every job has its
// listing open, or is waiting for a slot to open it: none fails, and no temporary is left.
TEST(CommandLineJobs, MoreArchivesUnderWayThanTemporarySlotsAllSucceed) {
  constexpr int ARCHIVES = 300;
  static_assert(ARCHIVES > TEMPORARY_SLOTS, "the run needs more temporaries than the table holds");
  FuseFolder out;
  if (!out.skipReason.empty()) GTEST_SKIP() << out.skipReason;
  TempDir in;
  for (int i = 0; i < ARCHIVES; ++i) ASSERT_EQ(::mkfifo(in.file(numbered(i) + ".lnx").c_str(), 0600), 0);
  const std::string errors = out.dir.file("errors");
  std::vector<std::string> args = {"-q", "-s", "-j", std::to_string(ARCHIVES), "-o", out.path};
  // Named one by one: a folder's walk takes regular files only.
  for (int i = 0; i < ARCHIVES; ++i) args.push_back(in.file(numbered(i) + ".lnx"));
  BackgroundRun run;
  run.args = args;
  run.errorsFile = errors;
  const pid_t pid = startMusdir(run);
  // Every job has opened its archive when every pipe has a reader.
  std::vector<int> feeds(ARCHIVES, -1);
  const long until = nowMs() + 30000;
  for (int opened = 0; opened < ARCHIVES && nowMs() < until;) {
    for (int& feed : feeds) {
      if (feed >= 0) continue;
      const int i = static_cast<int>(&feed - feeds.data());
      feed = ::open(in.file(numbered(i) + ".lnx").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (feed >= 0) ++opened;
    }
    ::usleep(2000);
  }
  // Every slot holds a new listing's temporary name; the other jobs are at their listing's
  // opening too, with no slot given back until their archives come.
  while (entriesIn(out.path) < TEMPORARY_SLOTS && nowMs() < until) ::usleep(2000);
  EXPECT_EQ(std::count(feeds.begin(), feeds.end(), -1), 0) << "every job opens its archive";
  const Bytes archive = smallArchive(ArchiveKind::LNX, "FED");
  const auto ignored = std::signal(SIGPIPE, SIG_IGN);  // a job that failed reads no more
  for (const int feed : feeds) {
    if (feed < 0) continue;
    EXPECT_GT(::write(feed, archive.data(), archive.size()), 0);
    ::close(feed);
  }
  std::signal(SIGPIPE, ignored);
  int status = 0;
  for (long end = nowMs() + 60000; ::waitpid(pid, &status, WNOHANG) == 0;) {
    if (nowMs() > end) ::kill(pid, SIGKILL);
    ::usleep(5000);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  const std::string reported = textOf(readFileBytes(errors));
  EXPECT_PRED_FORMAT2(sameText, reported, "");
  // Each listing is what a run of the one archive alone gives, and nothing else is left.
  TempDir alone;
  writeFileBytes(alone.file("a.lnx"), archive);
  ASSERT_EQ(musdirIn(alone.path, {"-s", "a.lnx"}).exitStatus, 0);
  const std::string expected = textOf(readFileBytes(alone.file("a.LS")));
  EXPECT_EQ(entriesIn(out.path), static_cast<std::size_t>(ARCHIVES));
  int same = 0;
  for (int i = 0; i < ARCHIVES; ++i) {
    const std::string listing = out.file(numbered(i) + ".LS");
    if (fileExists(listing) && textOf(readFileBytes(listing)) == expected) ++same;
  }
  EXPECT_EQ(same, ARCHIVES);
}

}  // namespace
