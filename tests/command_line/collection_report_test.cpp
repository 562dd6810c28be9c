// The command line's reports: usage errors, one line a failure, the exit status, the walk
// of folders, clashes of listing paths, and what a failure or a signal leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/collection_run.h"
#include "support/fuse_folder.h"
#include "support/sanitized.h"
#include "support/same_text.h"

namespace {

const std::string TRY = "Try 'musdir --help' for more information.\n";

TEST(CommandLineReports, AFaultyCommandLineReadsAndWritesNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--bogus", "t.lnx"}, "unrecognized option '--bogus'"},
      {{"-sx", "t.lnx"}, "invalid option -- 'x'"},
      {{"--ver", "t.lnx"}, "option '--ver' is ambiguous"},
      {{"--quiet=yes", "t.lnx"}, "option '--quiet' doesn't allow an argument"},
      {{"t.lnx", "-j"}, "option requires an argument -- 'j'"},
      {{"t.lnx", "--output-dir"}, "option '--output-dir' requires an argument"},
      {{"-j", "0", "t.lnx"}, "invalid number of jobs: '0' (1 to 1024)"},
      {{"--jobs=4x", "t.lnx"}, "invalid number of jobs: '4x' (1 to 1024)"},
      {{"--kind=zip", "t.lnx"}, "invalid kind: 'zip' (lnx, ark, d64, d71 or d81)"},
      {{"--format=json", "t.lnx"}, "invalid format: 'json' (listing, jsonl or csv)"},
      {{"-s", "-l"}, "no archive or folder given"},
      {{"t.lnx", "-"}, "'-' (standard input) needs --kind=lnx, --kind=ark, --kind=d64, --kind=d71 or --kind=d81"},
      {{"--kind=lnx", "-", "-"}, "'-' (standard input) given more than once"},
      {{"-o", "missing", "t.lnx"}, "output folder 'missing': No such file or directory"},
      {{"-o", "t.lnx", "t.lnx"}, "output folder 't.lnx': Not a directory"},
      {{"-o", "", "t.lnx"}, "output folder '': No such file or directory"},
      {{"--output-dir=", "t.lnx"}, "output folder '': No such file or directory"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFileBytes(dir.file("t.lnx"), smallArchive(ArchiveKind::LNX, "T"));
    const SplitResult run = musdirIn(dir.path, c.args, smallArchive(ArchiveKind::LNX, "IN"));
    EXPECT_EQ(run.exitStatus, 2) << c.error;
    EXPECT_EQ(run.errors, concat({"musdir: ", c.error, "\n", TRY})) << c.error;
    EXPECT_PRED_FORMAT2(sameText, run.output, "") << c.error;
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"t.lnx"}) << c.error;
  }
}

TEST(CommandLineReports, HelpAndVersionWinWhereverTheyStand) {
  TempDir dir;
  writeFileBytes(dir.file("t.lnx"), smallArchive(ArchiveKind::LNX, "T"));
  const SplitResult help = musdirIn(dir.path, {"--bogus", "t.lnx", "--help", "-j0"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.errors, "");
  // Every option is in the help.
  for (const char* option : {"-s, --short", "-l, --long", "-o, --output-dir=DIR", "-c, --stdout", "--utf8",
                             "-j, --jobs=N", "--kind=KIND", "-q, --quiet", "-v, --verbose", "--help", "--version"})
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
  const SplitResult version = musdirIn(dir.path, {"t.lnx", "--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.output.rfind("musdir ", 0), 0u);
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{"t.lnx"});
}

// Each failure is one line, in the order of the archives; the others are still done.
TEST(CommandLineReports, EachFailureIsOneLineAndTheRestIsDone) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("folder"));
  writeFileBytes(dir.file("good.lnx"), smallArchive(ArchiveKind::LNX, "GOOD"));
  writeFileBytes(dir.file("empty.ark"), {});
  writeFileBytes(dir.file("count.ark"), block({3}));  // three entries announced, none there: names of zeros
  writeFileBytes(dir.file("text.lnx"), Bytes(600, 'A'));
  writeFileBytes(dir.file("notes.txt"), bytesOf("no archive"));
  writeFileBytes(dir.file("raw"), smallArchive(ArchiveKind::ARK, "RAW"));
  LnxOptions tooMany;
  tooMany.entryCount = 40000;
  writeFileBytes(dir.file("big.lnx"), lnxArchive({patternFile("A.PRG", 100)}, tooMany));
  const SplitResult run = musdirIn(dir.path, {"-s", "missing.lnx", "empty.ark", "good.lnx", "text.lnx", "notes.txt",
                                              "good.lnx/x.lnx", "big.lnx", "folder", "count.ark"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errors,
            "musdir: missing.lnx: No such file or directory\n"
            "musdir: empty.ark: Error 09: the directory announces 0 entries\n"
            "musdir: text.lnx: not an LNX archive (no lead-in)\n"
            "musdir: notes.txt: unknown kind (use --kind)\n"
            "musdir: good.lnx/x.lnx: Not a directory\n"
            "musdir: big.lnx: Error 06: the directory's entry count \"40000\" is too large\n");
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"big.lnx", "count.AS", "count.ark", "empty.ark", "folder",
                                                    "good.LS", "good.lnx", "notes.txt", "raw", "text.lnx"}))
      << "no listing for a failed archive, no archive created";

  const SplitResult kind = musdirIn(dir.path, {"--kind=ark", "-s", "raw"});
  EXPECT_EQ(kind.exitStatus, 0) << kind.errors;
  EXPECT_PRED_FORMAT2(sameText, readFileBytes(dir.file("raw.AS")),
                      *dialogueListing(smallArchive(ArchiveKind::ARK, "RAW"), ArchiveKind::ARK, 'S').listing);
}

TEST(CommandLineReports, APathThatCannotBeReadGivesTheSystemsWords) {
  TempDir dir;
  ::chmod(dir.path.c_str(), 0777);
  std::filesystem::create_directories(dir.file("tree/locked"));
  writeFileBytes(dir.file("tree/locked/in.lnx"), smallArchive(ArchiveKind::LNX, "IN"));
  writeFileBytes(dir.file("tree/open.lnx"), smallArchive(ArchiveKind::LNX, "OPEN"));
  writeFileBytes(dir.file("secret.lnx"), smallArchive(ArchiveKind::LNX, "SECRET"));
  ::chmod(dir.file("tree").c_str(), 0777);
  ::chmod(dir.file("tree/locked").c_str(), 0);
  ::chmod(dir.file("secret.lnx").c_str(), 0);
  SplitRun run;
  run.args = {"secret.lnx", "tree"};
  run.unprivileged = true;
  const SplitResult result = runMusdirSplit(dir.path, run);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors, "musdir: secret.lnx: Permission denied\nmusdir: tree/locked: Permission denied\n");
  EXPECT_TRUE(fileExists(dir.file("tree/open.LL"))) << "the rest of the tree is done";
  ::chmod(dir.file("tree/locked").c_str(), 0700);
}

TEST(CommandLineReports, TheWalkTakesArchivesByNameAndPassesLinksOver) {
  TempDir dir;
  const Bytes archive = smallArchive(ArchiveKind::LNX, "W");
  const Bytes ark = smallArchive(ArchiveKind::ARK, "W");
  std::filesystem::create_directories(dir.file("music/a b/\xC3\xA9t\xC3\xA9"));
  std::filesystem::create_directories(dir.file("elsewhere"));
  writeFileBytes(dir.file("music/Too Wicked.lnx"), archive);
  writeFileBytes(dir.file("music/a b/\xC3\xA9t\xC3\xA9/\xE9\xFF.LnX"), archive);  // not UTF-8: bytes as they are
  writeFileBytes(dir.file("music/a b/tunes.ARK"), ark);
  writeFileBytes(dir.file("music/a b/notes.txt"), bytesOf("text"));
  writeFileBytes(dir.file("music/a b/old.lnx.bak"), archive);
  writeFileBytes(dir.file("music/.lnx"), archive);
  writeFileBytes(dir.file("elsewhere/far.lnx"), archive);
  std::filesystem::create_symlink("../elsewhere/far.lnx", dir.file("music/link.lnx"));
  std::filesystem::create_symlink("../elsewhere", dir.file("music/linked folder"));
  std::filesystem::create_symlink("music", dir.file("top"));
  const SplitResult run = musdirIn(dir.path, {"-v", "top"});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.errors,
            "top/.lnx -> top/.LL: 2 songs\n"
            "top/Too Wicked.lnx -> top/Too Wicked.LL: 2 songs\n"
            "top/a b/tunes.ARK -> top/a b/tunes.AL: 2 songs\n"
            "'top/a b/\xC3\xA9t\xC3\xA9/'$'\\351\\377''.LnX' -> 'top/a b/\xC3\xA9t\xC3\xA9/'$'\\351\\377''.LL': 2 "
            "songs\n")
      << "in the byte order of the paths; the named link is followed, those in the walk are not; a byte that is "
         "no UTF-8 is quoted";
  EXPECT_FALSE(fileExists(dir.file("music/link.LL")));
  EXPECT_FALSE(fileExists(dir.file("elsewhere/far.LL")));

  // A link named on the command line is followed; its listing goes beside the link.
  const SplitResult named = musdirIn(dir.path, {"-q", "music/link.lnx"});
  EXPECT_EQ(named.exitStatus, 0) << named.errors;
  EXPECT_TRUE(fileExists(dir.file("music/link.LL")));
}

TEST(CommandLineReports, NoListingIsSilentlyReplaced) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("a"));
  std::filesystem::create_directories(dir.file("b"));
  std::filesystem::create_directories(dir.file("out"));
  std::filesystem::create_directories(dir.file("c/a"));
  writeFileBytes(dir.file("a/x.lnx"), smallArchive(ArchiveKind::LNX, "AX"));
  writeFileBytes(dir.file("b/x.lnx"), smallArchive(ArchiveKind::LNX, "BX"));
  writeFileBytes(dir.file("b/x.ark"), smallArchive(ArchiveKind::ARK, "BX"));
  writeFileBytes(dir.file("c/a/x.lnx"), smallArchive(ArchiveKind::LNX, "CAX"));
  writeFileBytes(dir.file("self.LL"), smallArchive(ArchiveKind::LNX, "SELF"));
  // Under -o the folders named keep their last parts: two of the same clash, and so does
  // one file named twice; same-named archives in other folders do not.
  const SplitResult run = musdirIn(dir.path, {"-o", "out", "a", "b", "c/a", "./a/x.lnx", "a/x.lnx"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errors,
            "musdir: c/a/x.lnx: its listing out/a/x.LL is already the listing of a/x.lnx (use -c to have both)\n"
            "musdir: a/x.lnx: its listing out/x.LL is already the listing of ./a/x.lnx (use -c to have both)\n");
  const Bytes ax = *dialogueListing(smallArchive(ArchiveKind::LNX, "AX"), ArchiveKind::LNX, 'L').listing;
  EXPECT_PRED_FORMAT2(sameText, readFileBytes(dir.file("out/a/x.LL")), ax);
  EXPECT_PRED_FORMAT2(sameText, readFileBytes(dir.file("out/x.LL")), ax);
  EXPECT_PRED_FORMAT2(sameText, readFileBytes(dir.file("out/b/x.LL")),
                      *dialogueListing(smallArchive(ArchiveKind::LNX, "BX"), ArchiveKind::LNX, 'L').listing);
  EXPECT_TRUE(fileExists(dir.file("out/b/x.AL")));
  EXPECT_EQ(filesIn(dir.file("out")), (std::vector<std::string>{"a", "b", "x.LL"}));

  const SplitResult twice = musdirIn(dir.path, {"a/x.lnx", "a//x.lnx"});
  EXPECT_EQ(twice.errors,
            "musdir: a//x.lnx: its listing a/x.LL is already the listing of a/x.lnx (use -c to have both)\n");
  // Case twins: two archives on Linux, one listing name.
  writeFileBytes(dir.file("b/x.LNX"), smallArchive(ArchiveKind::LNX, "BIG X"));
  const SplitResult twins = musdirIn(dir.path, {"-s", "b"});
  EXPECT_EQ(twins.exitStatus, 1);
  EXPECT_EQ(twins.errors,
            "musdir: b/x.lnx: its listing b/x.LS is already the listing of b/x.LNX (use -c to have both)\n");
  const SplitResult both = musdirIn(dir.path, {"-sc", "b"});
  EXPECT_EQ(both.exitStatus, 0) << both.errors;
  EXPECT_NE(both.output.find("==> b/x.LNX <==\n"), std::string::npos);
  EXPECT_NE(both.output.find("==> b/x.lnx <==\n"), std::string::npos);
  // A link in the listing's place is replaced, never followed.
  writeFileBytes(dir.file("target"), bytesOf("not a listing"));
  std::filesystem::remove(dir.file("a/x.LL"));
  std::filesystem::create_symlink("target", dir.file("a/x.LL"));
  const SplitResult linked = musdirIn(dir.path, {"a/x.lnx"});
  EXPECT_EQ(linked.exitStatus, 0) << linked.errors;
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file("a/x.LL")));
  EXPECT_PRED_FORMAT2(sameText, readFileBytes(dir.file("a/x.LL")), readFileBytes(dir.file("out/x.LL")));
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("target"))), "not a listing");
  const SplitResult self = musdirIn(dir.path, {"--kind=lnx", "self.LL"});
  EXPECT_EQ(self.exitStatus, 1);
  EXPECT_EQ(self.errors, "musdir: self.LL: would replace the archive\n");
  EXPECT_PRED_FORMAT2(sameText, readFileBytes(dir.file("self.LL")), smallArchive(ArchiveKind::LNX, "SELF"));
}

// On a folder that ignores case (a USB stick given to -o), A.LL and a.LL are one file: the
// later archive fails as for any clash, and the earlier listing stands, every byte. One
// job at a time, the later one finds the name standing as it opens its listing; with
// more, either may come to put its listing first, and the other fails.
TEST(CommandLineReports, NoListingReplacesAnotherOnAFolderThatIgnoresCase) {
  const Bytes upper = smallArchive(ArchiveKind::LNX, "UPPER");
  const Bytes lower = smallArchive(ArchiveKind::LNX, "LOWER");
  const Bytes upperListing = *dialogueListing(upper, ArchiveKind::LNX, 'L').listing;
  const Bytes lowerListing = *dialogueListing(lower, ArchiveKind::LNX, 'L').listing;
  for (const char* jobs : {"-j1", "-j2"}) {
    SCOPED_TRACE(jobs);
    VfatFolder stick;
    if (stick.path.empty()) GTEST_SKIP() << stick.skipReason;
    TempDir dir;
    std::filesystem::create_directories(dir.file("src1"));
    std::filesystem::create_directories(dir.file("src2"));
    writeFileBytes(dir.file("src1/A.lnx"), upper);
    writeFileBytes(dir.file("src2/a.lnx"), lower);
    const SplitResult run = musdirIn(dir.path, {jobs, "-o", stick.path, "src1/A.lnx", "src2/a.lnx"});
    EXPECT_EQ(run.exitStatus, 1);
    const std::string laterFirst = "musdir: src1/A.lnx: its listing " + stick.file("A.LL") +
                                   " is already the listing of src2/a.lnx (use -c to have both)\n";
    const std::string earlierFirst = "musdir: src2/a.lnx: its listing " + stick.file("a.LL") +
                                     " is already the listing of src1/A.lnx (use -c to have both)\n";
    if (std::string(jobs) == "-j2" && run.errors == laterFirst) {
      EXPECT_PRED_FORMAT2(sameText, readFileBytes(stick.file("A.LL")), lowerListing);
    } else {
      EXPECT_EQ(run.errors, earlierFirst);
      EXPECT_PRED_FORMAT2(sameText, readFileBytes(stick.file("A.LL")), upperListing);
    }
    EXPECT_EQ(filesIn(stick.path).size(), 1U);
  }
}

TEST(CommandLineReports, AFailedArchiveLeavesTheOldListingAsItWas) {
  TempDir dir;
  const Bytes old = bytesOf("an old listing\r\n");
  LnxOptions none;
  none.entryCount = 0;
  writeFileBytes(dir.file("x.lnx"), lnxArchive({fileOf("A.MUS", songData({"A"}, 200))}, none));
  writeFileBytes(dir.file("x.LL"), old);
  ::chmod(dir.file("x.LL").c_str(), 0640);
  const SplitResult run = musdirIn(dir.path, {"x.lnx"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errors.rfind("musdir: x.lnx: Error 09: ", 0), 0u) << run.errors;
  EXPECT_PRED_FORMAT2(sameText, readFileBytes(dir.file("x.LL")), old);
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"x.LL", "x.lnx"})) << "no temporary left";

  // A folder that takes no new file: the old listing is not written in its place either.
  writeFileBytes(dir.file("x.lnx"), smallArchive(ArchiveKind::LNX, "X"));
  ::chmod(dir.file("x.LL").c_str(), 0666);
  ::chmod(dir.path.c_str(), 0555);
  SplitRun locked;
  locked.args = {"x.lnx"};
  locked.unprivileged = true;
  const SplitResult refused = runMusdirSplit(dir.path, locked);
  ::chmod(dir.path.c_str(), 0700);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.errors, "musdir: x.LL: Permission denied\n") << "the listing, in the system's words";
  EXPECT_PRED_FORMAT2(sameText, readFileBytes(dir.file("x.LL")), old);
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A run held inside an archive that a pipe feeds slowly, then ended by a signal: in a
// folder where the new listing has no name until it is complete, and in one where it
// has a temporary name from the start.
void signalDuringARun(const std::string& folder, int signal) {
  writeFileBytes(folder + "/done.lnx", smallArchive(ArchiveKind::LNX, "DONE"));
  writeFileBytes(folder + "/later.lnx", smallArchive(ArchiveKind::LNX, "LATER"));
  writeFileBytes(folder + "/slow.LL", bytesOf("old"));
  ASSERT_EQ(::mkfifo((folder + "/slow.lnx").c_str(), 0600), 0);
  BackgroundRun run;
  run.args = {"-j1", "done.lnx", "slow.lnx", "later.lnx"};
  run.directory = folder;
  const pid_t pid = startMusdir(run);
  const int feed = ::open((folder + "/slow.lnx").c_str(), O_WRONLY);
  const Bytes archive = smallArchive(ArchiveKind::LNX, "SLOW");
  ASSERT_EQ(::write(feed, archive.data(), 400), 400);  // the directory and a little data
  for (long until = nowMs() + 10000; !fileExists(folder + "/done.LL") && nowMs() < until;) ::usleep(2000);
  ::usleep(50000);
  ::kill(pid, signal);
  int status = 0;
  for (long until = nowMs() + 5000; ::waitpid(pid, &status, WNOHANG) == 0;) {
    if (nowMs() > until) ::kill(pid, SIGKILL);
    ::usleep(2000);
  }
  ::close(feed);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "ends as the signal ends it: status " << status;
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(folder + "/slow.LL")), "old");
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"done.LL", "done.lnx", "later.lnx", "slow.LL", "slow.lnx"}))
      << "no archive is started after the signal";
}

TEST(CommandLineReports, ASignalDropsTheArchivesUnderWay) {
  for (int signal : {SIGINT, SIGTERM}) {
    TempDir dir;
    signalDuringARun(dir.path, signal);
  }
}

TEST(CommandLineReports, ASignalLeavesNoTemporaryName) {
  for (int signal : {SIGINT, SIGTERM}) {
    FuseFolder fuse;
    if (fuse.path.empty()) GTEST_SKIP() << fuse.skipReason;
    signalDuringARun(fuse.path, signal);
  }
}

// Standard error on a pseudo-terminal: the progress line while an archive is under way,
// wiped for the summary; with -q nothing; with TERM=dumb no escape sequence, blanks wipe
// the line; a Ctrl-C (SIGINT) wipes it before the process ends.
TEST(CommandLineReports, ProgressAndSummaryOnlyOnATerminal) {
  struct Case {
    const char* name;
    const char* term;
    bool quiet;
    bool interrupt;
  };
  const std::vector<Case> cases = {
      {"ansi", "xterm", false, false},
      {"quiet", "xterm", true, false},
      {"dumb", "dumb", false, false},
      {"interrupted", "xterm", false, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFileBytes(dir.file("done.lnx"), smallArchive(ArchiveKind::LNX, "DONE"));
    ASSERT_EQ(::mkfifo(dir.file("slow.lnx").c_str(), 0600), 0);
    int master = -1, slave = -1;
    openTerminal(master, slave);
    BackgroundRun run;
    run.args = {"-j1", c.quiet ? "-q" : "-s", "done.lnx", "slow.lnx"};
    run.directory = dir.path;
    run.errors = slave;
    run.environment = {concat({"TERM=", c.term})};
    const pid_t pid = startMusdir(run);
    ::close(slave);
    std::string seen;
    // Reads what the terminal gets until `enough` holds for it, the run ends or the time
    // runs out.
    const auto readUntil = [&](const std::function<bool()>& enough, int ms) {
      readTerminal(
          master, seen, [&](const std::string&) { return enough(); }, ms);
    };
    const bool dumb = std::string(c.term) == "dumb";
    const std::string line = "1/2 archives, 0 failed, 2 songs  slow.lnx";
    const std::string held = "\r" + line + (dumb ? "" : "\x1b[K");
    const int feed = ::open(dir.file("slow.lnx").c_str(), O_WRONLY);
    // While the run waits inside slow.lnx; with -q nothing comes, so the wait is short.
    readUntil([&] { return seen.ends_with(held); }, c.quiet ? 400 : 10000);
    ::usleep(300 * 1000);  // an unchanged line is not drawn again
    readUntil([] { return false; }, 50);
    const std::string during = seen;
    if (c.interrupt) ::kill(pid, SIGINT);
    const Bytes archive = smallArchive(ArchiveKind::LNX, "SLOW");
    if (!c.interrupt) {
      ASSERT_EQ(::write(feed, archive.data(), archive.size()), static_cast<ssize_t>(archive.size()));
      ::close(feed);
    }
    readUntil([] { return false; }, c.interrupt ? 1000 : 10000);  // to the end of the run
    int status = 0;
    // An interrupted run is held inside slow.lnx until it has ended, so that the end of
    // that archive's bytes cannot end the run before the signal does.
    for (long until = nowMs() + 10000; c.interrupt && nowMs() < until && ::waitpid(pid, &status, WNOHANG) == 0;)
      ::usleep(10 * 1000);
    if (c.interrupt) ::close(feed);
    if (!c.interrupt || !WIFSIGNALED(status)) ::waitpid(pid, &status, 0);
    ::close(master);
    if (c.interrupt) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
      EXPECT_EQ(seen.substr(during.size()), "\r\x1b[K") << "no stale line is left";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << " " << status;
    if (c.quiet) {
      EXPECT_EQ(seen, "");
      continue;
    }
    // Before done.lnx is done the line may show it at hand; each drawing is a whole line
    // of its own, and the last one stands while the run waits.
    ASSERT_TRUE(during.ends_with(held)) << c.name << ": " << during;
    const std::string first = "\r0/2 archives, 0 failed, 0 songs  done.lnx" + std::string(dumb ? "" : "\x1b[K");
    EXPECT_TRUE(during == held || during == first + held) << c.name << ": " << during;
    EXPECT_EQ(seen.find('\x1b') == std::string::npos, dumb) << c.name << ": no escape sequence on a dumb terminal";
    const std::string wiped = dumb ? "\r" + std::string(line.size(), ' ') + "\r" : "\r\x1b[K";
    EXPECT_EQ(seen.substr(during.size()), wiped + "2 archives: 2 catalogued, 0 failed, 4 songs\r\n") << c.name;
  }
}

// Under a limit of memory the jobs that cannot be had are not started, and an archive
// that finds no memory fails alone and says so; no run aborts or ends in silence.
TEST(CommandLineReports, TooLittleMemoryIsReported) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizers' shadow memory does not fit under a memory limit";
  TempDir dir;
  const std::vector<std::string> names = {"a.lnx", "b.ark", "c.lnx"};
  for (const std::string& name : names)
    writeFileBytes(dir.file(name), smallArchive(name.back() == 'k' ? ArchiveKind::ARK : ArchiveKind::LNX, name));
  const Bytes wholeA = *dialogueListing(smallArchive(ArchiveKind::LNX, "a.lnx"), ArchiveKind::LNX, 'L').listing;
  int started = 0, reported = 0;
  for (int kib = 2000; kib <= 8000; kib += 20) {
    for (const char* listing : {"a.LL", "b.AL", "c.LL"}) std::filesystem::remove(dir.file(listing));
    const ProcessResult run = runProgramIn(
        dir.path, {}, "/bin/sh", 20000,
        {"-c", concat({"ulimit -v ", std::to_string(kib), "; exec '", musdirBinary(), "' -j 8 a.lnx b.ark c.lnx"})});
    // Below some limit the program is not even loaded: the loader's answer, not the program's.
    if (run.exitStatus == 127 && run.output.rfind("musdir: ", 0) != 0) continue;
    ++started;
    EXPECT_EQ(run.signal, 0) << kib << " KiB";
    EXPECT_TRUE(run.exitStatus == 0 || run.exitStatus == 1) << kib << " KiB: " << run.exitStatus << "\n"
                                                            << run.output;
    std::size_t from = 0;
    for (std::size_t end; (end = run.output.find('\n', from)) != std::string::npos; from = end + 1) {
      const std::string line = run.output.substr(from, end - from);
      const bool known = line == "musdir: out of memory" || line.ends_with(": Error 14: out of memory") ||
                         line.ends_with(": Error 07: not enough memory for the catalogue");
      EXPECT_TRUE(known) << kib << " KiB: " << line;
      ++reported;
    }
    EXPECT_EQ(from, run.output.size()) << "whole lines only";
    if (run.exitStatus == 0) {
      EXPECT_PRED_FORMAT2(sameText, readFileBytes(dir.file("a.LL")), wholeA) << kib << " KiB";
    }
    if (run.output.find("a.lnx:") != std::string::npos) {
      EXPECT_FALSE(fileExists(dir.file("a.LL"))) << kib << " KiB";
    }
  }
  EXPECT_GT(started, 0);
  EXPECT_GT(reported, 0) << "some limit met the run where memory ran out";
}

}  // namespace
