// What a hostile host can do to a run, through the built program: links and other names
// in the listing's place, a folder that cannot be read, a run held or killed with its
// listing open and names changed meanwhile, runs at once over a replaced archive, output
// sent to the listing, a file system without nameless files, signals of every kind,
// inherited ignored signals, file size and memory limits, and the README's shell loop.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <functional>
#include <map>
#include <pty.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <algorithm>
#include <atomic>

#include "support/archive_builder.h"
#include "support/fuse_folder.h"
#include "support/process.h"
#include "support/pty_run.h"
#include "support/sanitized.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "support/same_text.h"

namespace {

namespace fs = std::filesystem;

const std::string BANNER = ".ARK/LNX (sids) viewer. Input the name of a file.";
const std::string FORMAT_PROMPT = "(S)hort or (L)ong format ?";

Bytes songsArchive() {
  return lnxArchive({fileOf("TUNE.MUS", songData({"TUNE", "A LINE"}, 600)), patternFile("TUNE.STR", 300),
                     fileOf("ZAP.MUS", songData({"ZAP"}, 200))});
}

// An archive of count songs, whose Long listing takes about 260 bytes a song.
Bytes bigArchive(int count) {
  std::vector<ArchiveFile> files;
  for (int i = 0; i < count; ++i) {
    const std::string name = concat({"S", std::to_string(1000 + i), ".MUS"});
    files.push_back(fileOf(name, songData({"A SONG TITLE LINE", "BY SOMEONE", "1990", "FOUR", "FIVE"}, 300)));
  }
  return lnxArchive(files);
}

// Every entry below the folder: its kind and its bytes (a link's target, not what it
// points to); a file holding the archive's bytes shows as "the archive".
std::map<std::string, std::string> snapshot(const std::string& dir, const Bytes& archive = {}) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().lexically_relative(dir).string();
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      entries[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_directory(status)) {
      entries[name] = "directory";
    } else {
      const Bytes bytes = readFileBytes(entry.path().string());
      entries[name] = !archive.empty() && bytes == archive ? "the archive" : "file " + textOf(bytes);
    }
  }
  return entries;
}

std::vector<std::string> entriesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A shell script in dir that sets the scene and then becomes musdir.
std::string wrapper(const TempDir& dir, const std::string& name, const std::string& scene) {
  const std::string path = dir.file(name);
  writeFileBytes(path, bytesOf("#!/bin/sh\n" + scene + "\nexec '" + musdirBinary() + "'\n"));
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

bool reportsFailure(const std::string& output, int number) {
  const std::string digits = number < 10 ? "0" + std::to_string(number) : std::to_string(number);
  return output.find("Error " + digits + " occurred in module MUSDIR   at address ") != std::string::npos;
}

// The listing that a run in a folder of its own writes for the archive: what any run on
// it must write, whatever stood in the listing's place.
std::string cleanListing(const Bytes& archive, const std::string& typed, const std::string& listingName) {
  TempDir clean;
  writeFileBytes(clean.file("T5.LNX"), archive);
  runMusdir(clean.path, bytesOf(typed));
  return "file " + textOf(readFileBytes(clean.file(listingName)));
}

TEST(HostSafety, TheListingIsAlwaysAFileOfItsOwnInTheArchivesFolder) {
  struct Case {
    std::string what;
    std::function<void(const TempDir&)> prepare;
    std::string typed;
    std::string entry;  // the listing's entry in a/ afterwards
  };
  const auto precious = [](const TempDir& d) { writeFileBytes(d.file("v/precious.txt"), bytesOf("precious")); };
  const std::vector<Case> cases = {
      {"a symlink to a file in another folder",
       [&](const TempDir& d) {
         precious(d);
         fs::create_symlink("../v/precious.txt", d.file("a/T5.LS"));
       },
       "T5.LNX\rS", "T5.LS"},
      {"a dangling symlink", [](const TempDir& d) { fs::create_symlink("../v/absent.txt", d.file("a/T5.LL")); },
       "T5.LNX\rL", "T5.LL"},
      {"a symlink in small letters, found without regard to case",
       [&](const TempDir& d) {
         precious(d);
         fs::create_symlink("../v/precious.txt", d.file("a/t5.ls"));
       },
       "T5.LNX\rS", "t5.ls"},
      {"a symlink to the archive", [](const TempDir& d) { fs::create_symlink("T5.LNX", d.file("a/T5.LL")); },
       "T5.LNX\rL", "T5.LL"},
      {"a hard link to the archive",
       [](const TempDir& d) { fs::create_hard_link(d.file("a/T5.LNX"), d.file("a/T5.LS")); }, "T5.LNX\rS", "T5.LS"},
      {"a hard link to a file in another folder",
       [&](const TempDir& d) {
         precious(d);
         fs::create_hard_link(d.file("v/precious.txt"), d.file("a/T5.LS"));
       },
       "T5.LNX\rS", "T5.LS"},
      {"a symlink to the full device", [](const TempDir& d) { fs::create_symlink("/dev/full", d.file("a/T5.LL")); },
       "T5.LNX\rL", "T5.LL"},
  };
  const Bytes archive = songsArchive();
  const std::string shortListing = cleanListing(archive, "T5.LNX\rS", "T5.LS");
  const std::string longListing = cleanListing(archive, "T5.LNX\rL", "T5.LL");
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directory(dir.file("a"));
    fs::create_directory(dir.file("v"));
    writeFileBytes(dir.file("a/T5.LNX"), archive);
    c.prepare(dir);
    const auto otherFolder = snapshot(dir.file("v"));
    ProcessResult run = runMusdir(dir.file("a"), bytesOf(c.typed));
    EXPECT_EQ(run.exitStatus, 0) << c.what;
    EXPECT_EQ(run.output.find("occurred"), std::string::npos) << c.what << "\n" << run.output;
    const std::map<std::string, std::string> expected = {
        {"T5.LNX", "the archive"},
        {c.entry, c.typed.back() == 'S' ? shortListing : longListing}};
    EXPECT_EQ(snapshot(dir.file("a"), archive), expected) << c.what;
    EXPECT_EQ(fs::hard_link_count(dir.file("a/" + c.entry)), 1u) << c.what;
    // The link's target is neither written nor created.
    EXPECT_EQ(snapshot(dir.file("v")), otherFolder) << c.what;
  }
}

// Runs fn in a child that has become the unprivileged user 65534; its exit status, or -1
// when the switch is refused.
int asUnprivilegedUser(const std::function<int()>& fn) {
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 && ::geteuid() == 0) ::_exit(255);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

TEST(HostSafety, AFolderThatCannotBeReadIsNoFolderWithoutTheFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  TempDir dir;
  const std::string program = programForAnyUser(dir);
  const std::string folder = dir.file("music");
  fs::create_directory(folder);
  writeFileBytes(folder + "/Song.Lnx", songsArchive());
  writeFileBytes(folder + "/TUNE.LNX", songsArchive());
  writeFileBytes(folder + "/TUNE.LS", bytesOf("old"));
  fs::permissions(folder + "/Song.Lnx", fs::perms(0644));
  fs::permissions(folder + "/TUNE.LNX", fs::perms(0644));
  fs::permissions(folder + "/TUNE.LS", fs::perms(0666));
  fs::permissions(folder, fs::perms(0733));  // search and write, no read

  struct Case {
    std::string typed;
    int failure;  // 0: the run goes through
  };
  const Case cases[] = {
      {"song.lnx\rS", 75},  // found only by a search of the folder, which is refused
      {"TUNE.LNX\rS", 0},   // the exact names of the archive and the listing need no search
      {"TUNE.LNX\rL", 75},  // TUNE.LL does not exist, and whether tune.ll does cannot be told
  };
  for (const Case& c : cases) {
    const auto before = snapshot(folder, songsArchive());
    int outcome = asUnprivilegedUser([&] {
      ProcessResult run = runProgramIn(folder, bytesOf(c.typed), program);
      if (run.exitStatus != 0) return 1;
      if (c.failure != 0) return reportsFailure(run.output, c.failure) ? 0 : 2;
      return run.output.find("occurred") == std::string::npos ? 0 : 3;
    });
    if (outcome == -1) GTEST_SKIP() << "cannot switch to the unprivileged user 65534";
    EXPECT_EQ(outcome, 0) << c.typed;
    if (c.failure != 0) {
      EXPECT_EQ(snapshot(folder, songsArchive()), before) << c.typed;  // nothing created
    }
  }
  EXPECT_NE(textOf(readFileBytes(folder + "/TUNE.LS")), "old");
  fs::permissions(folder, fs::perms(0755));
}

TEST(HostSafety, AFolderWithoutWritePermissionHasItsListingWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  TempDir dir;
  const std::string program = programForAnyUser(dir);
  const std::string folder = dir.file("music");
  fs::create_directory(folder);
  writeFileBytes(folder + "/T5.LNX", songsArchive());
  writeFileBytes(folder + "/T5.LS", bytesOf("the old listing, longer than the new one would be"));
  writeFileBytes(folder + "/T5.LL", bytesOf("linked"));
  fs::create_hard_link(folder + "/T5.LL", folder + "/OTHER");
  for (const char* name : {"T5.LNX", "T5.LS", "T5.LL"}) fs::permissions(folder + "/" + name, fs::perms(0666));
  fs::permissions(folder, fs::perms(0555));  // no new file can be made there
  // The old listing of one link is written in place; one with another name is refused.
  const std::string shortListing = cleanListing(songsArchive(), "T5.LNX\rS", "T5.LS");
  int outcome = asUnprivilegedUser([&] {
    ProcessResult run = runProgramIn(folder, bytesOf("T5.LNX\rS"), program);
    if (run.exitStatus != 0 || run.output.find("occurred") != std::string::npos) return 1;
    run = runProgramIn(folder, bytesOf("T5.LNX\rL"), program);
    return reportsFailure(run.output, 75) ? 0 : 2;
  });
  fs::permissions(folder, fs::perms(0755));
  if (outcome == -1) GTEST_SKIP() << "cannot switch to the unprivileged user 65534";
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ("file " + textOf(readFileBytes(folder + "/T5.LS")), shortListing);
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(folder + "/T5.LL")), "linked");
  EXPECT_EQ(entriesIn(folder), (std::vector<std::string>{"OTHER", "T5.LL", "T5.LNX", "T5.LS"}));
}

// True when process pid holds a file below dir open: the new listing, which has no name
// there (or only a temporary one) until the run's end.
bool holdsFileIn(int pid, const std::string& dir) {
  const std::string prefix = fs::canonical(dir).string() + "/";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code ignored;
    if (fs::read_symlink(entry.path(), ignored).string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Starts a run on HELD.LNX in dir, a link to the run's own terminal: the directory reading
// waits for the archive's bytes to be typed, so the run is held with its listing open.
// True once it is held there.
bool startHeldRun(PtyRun& run, const std::string& dir, const std::string& keys) {
  startPty(run, dir);
  fs::create_symlink(::ttyname(run.slave), dir + "/HELD.LNX");
  if (!waitForText(run, BANNER)) return false;
  sendKeys(run, keys);
  if (!waitForText(run, FORMAT_PROMPT)) return false;
  for (int i = 0; i < 250; ++i) {
    if (holdsFileIn(run.pid, dir)) return true;
    ::usleep(20 * 1000);
  }
  return false;
}

TEST(HostSafety, TheOldListingKeepsItsBytesUntilTheRunsEnd) {
  TempDir dir;
  writeFileBytes(dir.file("HELD.LS"), bytesOf("the old listing\r\n"));
  PtyRun run;
  ASSERT_TRUE(startHeldRun(run, dir.path, "held.lnx\rs")) << vtText(run.screen);
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("HELD.LS"))), "the old listing\r\n");
  // Killed there, the run leaves the old listing as it was, and nothing else.
  ::kill(run.pid, SIGTERM);
  ASSERT_TRUE(waitForExit(run));
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("HELD.LS"))), "the old listing\r\n");
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"HELD.LNX", "HELD.LS"}));
  EXPECT_TRUE(sameSettings(run.before, currentSettings(run)));
  closePty(run);
}

// What another process does to the listing's name while the run is held: the listing
// still takes the name whole at the end, and whatever shared the old file keeps its bytes.
TEST(HostSafety, NamesChangedDuringTheRunKeepTheirBytes) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> change;
    std::map<std::string, std::string> after;  // besides HELD.LNX; "listing" is the run's listing
    int failure;                               // 0: the run goes through
  };
  const std::string old = "file the old listing\r\n";
  const Case cases[] = {
      {"a hard link",
       [](const TempDir& d) { fs::create_hard_link(d.file("HELD.LS"), d.file("BACKUP.LS")); },
       {{"BACKUP.LS", old}, {"HELD.LS", "listing"}},
       0},
      {"a rename",
       [](const TempDir& d) { fs::rename(d.file("HELD.LS"), d.file("KEEP.LS")); },
       {{"KEEP.LS", old}, {"HELD.LS", "listing"}},
       0},
      {"a symlink in its place",
       [](const TempDir& d) {
         fs::remove(d.file("HELD.LS"));
         writeFileBytes(d.file("PRECIOUS"), bytesOf("precious"));
         fs::create_symlink("PRECIOUS", d.file("HELD.LS"));
       },
       {{"PRECIOUS", "file precious"}, {"HELD.LS", "listing"}},
       0},
      {"a folder in its place",
       [](const TempDir& d) {
         fs::remove(d.file("HELD.LS"));
         fs::create_directory(d.file("HELD.LS"));
       },
       {{"HELD.LS", "directory"}},
       75},
  };
  const Bytes archive = songsArchive();
  TempDir clean;
  writeFileBytes(clean.file("HELD.LNX"), archive);
  runMusdir(clean.path, bytesOf("HELD.LNX\rS"));
  const std::string listing = "file " + textOf(readFileBytes(clean.file("HELD.LS")));
  ASSERT_NE(listing, "file ");
  for (const Case& c : cases) {
    TempDir dir;
    writeFileBytes(dir.file("HELD.LS"), bytesOf("the old listing\r\n"));
    PtyRun run;
    ASSERT_TRUE(startHeldRun(run, dir.path, "held.lnx\rs")) << c.what << "\n" << vtText(run.screen);
    c.change(dir);
    // The archive, as the terminal's input, with zero bytes to fill its last block: the
    // terminal never ends, so the run must find every byte it reads.
    sendKeys(run, textOf(archive) + std::string(2 * 254, '\0'));
    if (c.failure != 0 && waitForText(run, "Hit any key")) {
      ::usleep(600 * 1000);  // keys typed before the prompt's pause ends are dropped
      sendKeys(run, "x");
    }
    ASSERT_TRUE(waitForExit(run, 10000)) << c.what << "\n" << vtText(run.screen);
    EXPECT_EQ(run.exitStatus, 0) << c.what;
    const std::string screen = vtText(run.screen);
    if (c.failure != 0) {
      EXPECT_TRUE(reportsFailure(screen, c.failure)) << c.what << "\n" << screen;
    } else {
      EXPECT_EQ(screen.find("occurred"), std::string::npos) << c.what << "\n" << screen;
    }
    std::map<std::string, std::string> expected = {{"HELD.LNX", "link to " + std::string(::ttyname(run.slave))}};
    for (const auto& [name, what] : c.after) expected[name] = what == "listing" ? listing : what;
    EXPECT_EQ(snapshot(dir.path), expected) << c.what;
    closePty(run);
  }
}

TEST(HostSafety, EverySignalThatEndsTheRunGivesTheTerminalBack) {
  const int signals[] = {SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,
                         SIGSYS,  SIGSTKFLT, SIGIO,   SIGTRAP, SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,  SIGABRT};
  for (int signal : signals) {
    TempDir dir;
    PtyRun run;
    startPty(run, dir.path);
    ASSERT_TRUE(waitForText(run, BANNER)) << strsignal(signal);
    sendKeys(run, "song");
    ASSERT_TRUE(waitForText(run, "? song")) << strsignal(signal);
    ::kill(run.pid, signal);
    ASSERT_TRUE(waitForExit(run)) << strsignal(signal);
    // The sanitizers take the faults over and end the process by an exit of their own.
    const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE;
    if (!(SANITIZED && fault)) {
      EXPECT_EQ(run.signal, signal) << strsignal(signal);
    }
    EXPECT_TRUE(sameSettings(run.before, currentSettings(run))) << strsignal(signal);
    EXPECT_TRUE(run.screen.cursorVisible) << strsignal(signal);
    closePty(run);
  }
}

// Starts the built program in dir with the input on a pipe that then ends, its output
// going nowhere; returns its process id.
pid_t startPipedRun(const std::string& dir, const std::string& input) {
  int in[2];
  if (::pipe(in) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::close(in[0]);
    ::close(in[1]);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const std::string program = musdirBinary();
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  const ssize_t put = ::write(in[1], input.data(), input.size());  // far less than a pipe holds
  (void)put;
  ::close(in[1]);
  return pid;
}

// The exit status of a process, or 1000 plus the signal that ended it.
int endOf(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

TEST(HostSafety, RunsAtOnceOverAReplacedArchiveLeaveOneWholeListing) {
  const Bytes first = bigArchive(120);
  const Bytes second = lnxArchive({fileOf("OTHER.MUS", songData({"ANOTHER ARCHIVE"}, 900))});
  std::set<std::string> whole;
  for (const Bytes* archive : {&first, &second}) {
    TempDir clean;
    writeFileBytes(clean.file("A.LNX"), *archive);
    runMusdir(clean.path, bytesOf("A.LNX\rL"));
    whole.insert(textOf(readFileBytes(clean.file("A.LL"))));
  }
  ASSERT_EQ(whole.size(), 2u);
  for (int round = 0; round < 4; ++round) {
    TempDir dir;
    writeFileBytes(dir.file("A.LNX"), first);
    writeFileBytes(dir.file("A.LL"), bytesOf(*whole.begin()));
    // A reader meanwhile: the name always holds one archive's listing, whole.
    std::atomic<bool> running{true};
    std::vector<std::string> seen;
    std::thread reader([&] {
      while (running) {
        const std::string text = textOf(readFileBytes(dir.file("A.LL")));
        if (!whole.count(text) && seen.size() < 3) seen.push_back(text.substr(0, 200));
      }
    });
    std::vector<pid_t> runs;
    for (int i = 0; i < 50; ++i) {
      if (i == 25) {  // the archive replaced halfway, in one step
        writeFileBytes(dir.file("A.NEW"), second);
        fs::rename(dir.file("A.NEW"), dir.file("A.LNX"));
      }
      runs.push_back(startPipedRun(dir.path, "A.LNX\rL"));
    }
    int failed = 0;
    for (pid_t pid : runs) failed += endOf(pid) != 0;
    running = false;
    reader.join();
    EXPECT_EQ(failed, 0) << round;
    EXPECT_TRUE(seen.empty()) << round << ": a reader saw " << seen.front();
    EXPECT_EQ(whole.count(textOf(readFileBytes(dir.file("A.LL")))), 1u) << round;
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"A.LL", "A.LNX"})) << round;
  }
}

TEST(HostSafety, StandardOutputAimedAtTheListingKeepsTheScreen) {
  TempDir dir;
  writeFileBytes(dir.file("SONGS.LNX"), songsArchive());
  writeFileBytes(dir.file("SONGS.LL"), {});
  // The test keeps the file that the shell sends the output into.
  const int aimed = ::open(dir.file("SONGS.LL").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(aimed, 0);
  TempDir scripts;
  const std::string program = wrapper(scripts, "aimed", "exec > SONGS.LL");
  ProcessResult run = runProgramIn(dir.path, bytesOf("SONGS.LNX\rL"), program);
  EXPECT_EQ(run.exitStatus, 0);
  std::string screen;
  char buffer[4096];
  for (ssize_t got; (got = ::read(aimed, buffer, sizeof buffer)) > 0;)
    screen.append(buffer, static_cast<std::size_t>(got));
  ::close(aimed);
  EXPECT_NE(screen.find(BANNER), std::string::npos) << screen;
  EXPECT_EQ(screen.find(".MUS"), std::string::npos) << screen;
  EXPECT_EQ("file " + textOf(readFileBytes(dir.file("SONGS.LL"))),
            cleanListing(songsArchive(), "T5.LNX\rL", "T5.LL"));
}

TEST(HostSafety, TheListingKeepsTheModeAndOwnerOfTheFileItReplaces) {
  TempDir dir;
  writeFileBytes(dir.file("T5.LNX"), songsArchive());
  writeFileBytes(dir.file("T5.LS"), bytesOf("the old listing"));
  ::chmod(dir.file("T5.LS").c_str(), 0600);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(dir.file("T5.LS").c_str(), 65534, 65534), 0);
  }
  fs::create_hard_link(dir.file("T5.LS"), dir.file("BACKUP.LS"));
  ProcessResult run = runMusdir(dir.path, bytesOf("T5.LNX\rS"));
  EXPECT_EQ(run.output.find("occurred"), std::string::npos) << run.output;
  struct stat status {};
  ASSERT_EQ(::stat(dir.file("T5.LS").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_nlink, 1u);
  EXPECT_EQ(status.st_uid, root ? 65534u : ::geteuid());
  EXPECT_EQ(status.st_gid, root ? 65534u : ::getegid());
  EXPECT_EQ("file " + textOf(readFileBytes(dir.file("T5.LS"))), cleanListing(songsArchive(), "T5.LNX\rS", "T5.LS"));
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("BACKUP.LS"))), "the old listing");
}

// Killed while its listing is open, on a file system where the new file has a temporary
// name, a run leaves the old listing and no temporary, whether its keys come from a
// terminal or a pipe. The archive is a terminal that never sends it, which holds the run.
TEST(HostSafety, AKilledRunLeavesNoTemporaryWithoutNamelessFiles) {
  for (bool piped : {false, true}) {
    FuseFolder folder;
    if (!folder.skipReason.empty()) GTEST_SKIP() << folder.skipReason;
    writeFileBytes(folder.file("HELD.LS"), bytesOf("the old listing\r\n"));
    PtyRun run;
    int holder = -1, held = -1;
    pid_t pid = -1;
    if (piped) {
      ASSERT_EQ(::openpty(&holder, &held, nullptr, nullptr, nullptr), 0);
      fs::create_symlink(::ttyname(held), folder.file("HELD.LNX"));
      pid = startPipedRun(folder.path, "HELD.LNX\rS");
    } else {
      ASSERT_TRUE(startHeldRun(run, folder.path, "held.lnx\rs")) << vtText(run.screen);
      pid = run.pid;
    }
    bool open = false;
    for (int i = 0; i < 250 && !open; ++i) {
      open = entriesIn(folder.path).size() == 3;  // the archive, the old listing and the temporary
      if (!open) ::usleep(20 * 1000);
    }
    ASSERT_TRUE(open) << piped;
    ::kill(pid, SIGTERM);
    if (piped) {
      EXPECT_EQ(endOf(pid), 1000 + SIGTERM);
    } else {
      ASSERT_TRUE(waitForExit(run));
      EXPECT_EQ(run.signal, SIGTERM);
      EXPECT_TRUE(sameSettings(run.before, currentSettings(run)));
      closePty(run);
    }
    EXPECT_EQ(entriesIn(folder.path), (std::vector<std::string>{"HELD.LNX", "HELD.LS"})) << piped;
    EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(folder.file("HELD.LS"))), "the old listing\r\n") << piped;
    if (holder >= 0) {
      ::close(holder);
      ::close(held);
    }
  }
}

TEST(HostSafety, SignalsIgnoredAtTheStartStayIgnored) {
  // As nohup and a shell's background jobs start a program.
  TempDir scripts;
  const std::string program = wrapper(scripts, "ignoring", "trap '' HUP INT QUIT TERM");
  TempDir dir;
  writeFileBytes(dir.file("SONGS.LNX"), songsArchive());
  PtyRun run;
  startPty(run, dir.path, 25, 80, program);
  ASSERT_TRUE(waitForText(run, BANNER));
  sendKeys(run, "songs");
  ASSERT_TRUE(waitForText(run, "? songs"));
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) ::kill(run.pid, signal);
  sendKeys(run, ".lnx\rs");
  ASSERT_TRUE(waitForExit(run)) << vtText(run.screen);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(vtText(run.screen).find("*Break*"), std::string::npos) << vtText(run.screen);
  EXPECT_FALSE(readFileBytes(dir.file("SONGS.LS")).empty());
  EXPECT_TRUE(sameSettings(run.before, currentSettings(run)));
  closePty(run);
}

TEST(HostSafety, AListingPastTheFileSizeLimitFailsWith57) {
  TempDir scripts;
  const std::string program = wrapper(scripts, "limited", "ulimit -f 10");  // 10 KiB
  TempDir dir;
  writeFileBytes(dir.file("BIG.LNX"), bigArchive(150));
  ProcessResult run = runProgramIn(dir.path, bytesOf("BIG.LNX\rL"), program);
  EXPECT_EQ(run.exitStatus, 0) << "signal " << run.signal;
  EXPECT_TRUE(reportsFailure(run.output, 57)) << run.output;
  // Cut at the limit (in the shell's blocks), and nothing lost that reached the file.
  const std::size_t cut = readFileBytes(dir.file("BIG.LL")).size();
  EXPECT_GT(cut, 0u);
  EXPECT_LT(cut, 20u * 1024);
}

TEST(HostSafety, AFullFileSystemGives61) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  TempDir dir;
  const std::string disk = dir.file("disk");
  fs::create_directory(disk);
  if (::mount("musdir-test", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "the system refused to mount a small tmpfs";
  writeFileBytes(disk + "/SONGS.LNX", songsArchive());
  // The rest of the file system filled up.
  {
    std::ofstream filler(disk + "/filler", std::ios::binary);
    const std::string chunk(4096, 'x');
    while (filler.write(chunk.data(), chunk.size())) {
    }
  }
  ProcessResult run = runMusdir(disk, bytesOf("SONGS.LNX\rL"));
  const bool listed = fileExists(disk + "/SONGS.LL");
  ::umount2(disk.c_str(), MNT_DETACH);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(reportsFailure(run.output, 61)) << run.output;
  EXPECT_TRUE(listed);
}

// True once the process has ended, before it is waited for.
bool hasEnded(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || line.compare(close + 1, 2, " Z") == 0;
}

// Waits for text on the screen; false at once when the program ends without it.
bool waitForTextUnlessEnded(PtyRun& run, const std::string& text) {
  return waitForScreen(run,
                       [&](const VtScreen&) {
                         return vtText(run.screen).find(text) != std::string::npos || hasEnded(run.pid);
                       }) &&
         vtText(run.screen).find(text) != std::string::npos;
}

TEST(HostSafety, TooLittleMemoryNeverAborts) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizers' shadow memory does not fit under a memory limit";
  TempDir dir;
  writeFileBytes(dir.file("BIG.LNX"), bigArchive(400));
  runMusdir(dir.path, bytesOf("BIG.LNX\rL"));
  const Bytes whole = readFileBytes(dir.file("BIG.LL"));
  TempDir scripts;
  int started = 0, reported = 0;
  std::vector<int> cutShort;  // the limits under which the run did not get to its listing
  for (int kib = 2000; kib <= 8000; kib += 25) {
    fs::remove(dir.file("BIG.LL"));
    const std::string program = wrapper(scripts, "limited", "ulimit -v " + std::to_string(kib));
    ProcessResult run = runProgramIn(dir.path, bytesOf("BIG.LNX\rL"), program);
    // Below some limit the program is not even loaded: that is the loader's answer (the
    // program itself never exits with 127).
    if (run.exitStatus == 127 && run.output.find(BANNER) == std::string::npos) continue;
    ++started;
    EXPECT_EQ(run.exitStatus, 0) << kib << " KiB: signal " << run.signal << "\n" << run.output;
    // No run ends in silence: it reports that memory ran out, or it wrote the whole listing.
    if (reportsFailure(run.output, 14)) {
      ++reported;
    } else {
      EXPECT_EQ(run.output.find("occurred"), std::string::npos) << kib << " KiB\n" << run.output;
      EXPECT_TRUE(fileExists(dir.file("BIG.LL")) && readFileBytes(dir.file("BIG.LL")) == whole)
          << kib << " KiB: neither failure 14 nor the whole listing\n"
          << run.output;
    }
    if (run.output.find("   0") == std::string::npos) cutShort.push_back(kib);
  }
  EXPECT_GT(started, 0);
  EXPECT_GT(reported, 0);  // some limits met the run where it could still report 14
  // On a terminal, the same limits leave it as it was found.
  for (std::size_t i = 0; i < cutShort.size(); i += 1 + cutShort.size() / 6) {
    const std::string program = wrapper(scripts, "limited", "ulimit -v " + std::to_string(cutShort[i]));
    PtyRun run;
    startPty(run, dir.path, 25, 80, program);
    if (waitForTextUnlessEnded(run, BANNER)) {
      sendKeys(run, "BIG.LNX\rL");
      if (waitForTextUnlessEnded(run, "Hit any key")) {
        ::usleep(600 * 1000);  // keys typed before the prompt's pause ends are dropped
        sendKeys(run, "x");
      }
    }
    ASSERT_TRUE(waitForExit(run)) << cutShort[i] << " KiB\n" << vtText(run.screen);
    EXPECT_EQ(run.exitStatus, 0) << cutShort[i] << " KiB: signal " << run.signal;
    EXPECT_TRUE(sameSettings(run.before, currentSettings(run))) << cutShort[i] << " KiB";
    closePty(run);
  }
}

// The shell loop of the README's section on cataloguing a folder.
std::string readmeLoop() {
  const fs::path readme = fs::path(__FILE__).parent_path().parent_path().parent_path() / "README.md";
  std::ifstream in(readme);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  const std::size_t section = all.find("## Cataloguing a folder from a shell");
  const std::size_t start = all.find("```\n", section);
  const std::size_t end = all.find("```", start + 4);
  if (section == std::string::npos || start == std::string::npos || end == std::string::npos) return "";
  return all.substr(start + 4, end - start - 4);
}

TEST(HostSafety, TheReadmeLoopPassesOnlyDosNames) {
  const std::string loop = readmeLoop();
  ASSERT_FALSE(loop.empty());
  TempDir dir;
  for (const char* name : {"GOOD.LNX", "\\ZZ.LNX", "A:B.LNX", "tune.ark", "x\\y.ark", "notes.txt"})
    writeFileBytes(dir.file(name), bytesOf("x"));
  // A musdir that only notes what it was given.
  TempDir bin;
  writeFileBytes(bin.file("musdir"),
                 bytesOf("#!/bin/sh\ncat >> '" + dir.file("given") + "'\necho >> '" + dir.file("given") + "'\n"));
  fs::permissions(bin.file("musdir"), fs::perms::owner_all);
  writeFileBytes(bin.file("loop"), bytesOf("#!/bin/bash\nPATH='" + bin.path + "':$PATH\n" + loop));
  fs::permissions(bin.file("loop"), fs::perms::owner_all);
  ProcessResult run = runProgramIn(dir.path, {}, bin.file("loop"));
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("given"))), "GOOD.LNX\rL\ntune.ark\rL\n");
}

}  // namespace
