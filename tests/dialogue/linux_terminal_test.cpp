// Whole runs on a pseudo-terminal in the situations a Linux terminal brings: the screen
// piped on to the terminal, output settings of every kind, a resized window, a stop and a
// continue, TERM=dumb, keys typed ahead of the start. The program runs as a job of its
// own, in the terminal's foreground, under a small session leader, as a shell starts it.
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <pty.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "support/archive_builder.h"
#include "support/process.h"
#include "support/pty_run.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"

namespace {

const std::string BANNER = ".ARK/LNX (sids) viewer. Input the name of a file.";
const std::string FORMAT_PROMPT = "(S)hort or (L)ong format ?";

struct Job {
  std::string term = "xterm";
  bool throughCat = false;  // musdir | cat
  bool setOutputFlags = false;
  tcflag_t outputFlags = 0;  // the terminal's c_oflag before the start
  std::string typedAhead;    // typed before the program starts
  std::string locale;        // LC_ALL for the program; none: the C locale
};

// The session leader stays in the background and waits; the job takes the foreground.
[[noreturn]] void runJob(int slave, const std::string& directory, const Job& job) {
  std::signal(SIGTTOU, SIG_IGN);
  setpgid(0, 0);
  tcsetpgrp(slave, getpid());
  std::signal(SIGTTOU, SIG_DFL);
  int output = slave;
  if (job.throughCat) {
    int ends[2];
    if (pipe(ends) != 0) _exit(125);
    if (fork() == 0) {
      dup2(ends[0], 0);
      dup2(slave, 1);
      close(ends[0]);
      close(ends[1]);
      execl("/bin/cat", "cat", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ends[0]);
    output = ends[1];
  }
  dup2(slave, 0);
  dup2(output, 1);
  dup2(slave, 2);
  if (chdir(directory.c_str()) != 0) _exit(126);
  setenv("TERM", job.term.c_str(), 1);
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(name);
  if (!job.locale.empty()) setenv("LC_ALL", job.locale.c_str(), 1);
  const std::string path = musdirBinary();
  execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

void startJob(PtyRun& run, const std::string& directory, const Job& job, int rows = 25, int columns = 80) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ASSERT_EQ(openpty(&run.master, &run.slave, nullptr, nullptr, &size), 0);
  if (job.setOutputFlags) {
    termios settings{};
    tcgetattr(run.slave, &settings);
    settings.c_oflag = job.outputFlags;
    tcsetattr(run.slave, TCSANOW, &settings);
  }
  tcgetattr(run.slave, &run.before);
  run.screen = makeVtScreen(rows, columns);
  if (!job.typedAhead.empty()) sendKeys(run, job.typedAhead);
  run.pid = fork();
  ASSERT_GE(run.pid, 0);
  if (run.pid == 0) {
    setsid();
    ioctl(run.slave, TIOCSCTTY, 0);
    close(run.master);
    const pid_t leader = getpid();
    // The leader also reaps the job's orphans (the cat of musdir | cat), so that the run
    // ends only once all of the job's output has reached the terminal.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (fork() == 0) runJob(run.slave, directory, job);
    int status = 0;
    int exitCode = 0;
    for (pid_t done; (done = wait(&status)) > 0;)
      if (WIFEXITED(status) && done != leader) exitCode = exitCode != 0 ? exitCode : WEXITSTATUS(status);
    _exit(exitCode);
  }
}

std::string row(const PtyRun& run, int r) { return vtTrimmedRow(run.screen, r); }

Bytes songsArchive() {
  return lnxArchive({fileOf("TUNE.MUS", songData({"TUNE"}, 600)), patternFile("DEMO.PRG", 900),
                     fileOf("ZAP.MUS", songData({"ZAP"}, 200))});
}

Job throughCat() {
  Job job;
  job.throughCat = true;
  return job;
}

Job withOutputFlags(tcflag_t flags) {
  Job job;
  job.setOutputFlags = true;
  job.outputFlags = flags;
  return job;
}

Job withTerm(const std::string& term) {
  Job job;
  job.term = term;
  return job;
}

Job withTypedAhead(const std::string& keys) {
  Job job;
  job.typedAhead = keys;
  return job;
}

// True once the process stands stopped (state T in /proc), within two seconds.
bool waitUntilStopped(pid_t pid) {
  for (int tries = 0; tries < 200; ++tries) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end = line.rfind(')');
    if (end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'T') return true;
    usleep(10 * 1000);
  }
  return false;
}

// The name prompt on row 2, where the dialogue puts it.
bool waitForPrompt(PtyRun& run) {
  return waitForScreen(run, [](const VtScreen& vt) { return vtRow(vt, 2).substr(0, 2) == "? "; });
}

bool inputIsRaw(const termios& t) { return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (t.c_iflag & ICRNL) == 0; }

struct LinuxTerminal : ::testing::Test {
  TempDir dir;
  PtyRun run;
  void TearDown() override { closePty(run); }
  void finish() {
    ASSERT_TRUE(waitForExit(run)) << vtText(run.screen);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(sameSettings(run.before, currentSettings(run)));
  }
  // The terminal's new size, as a window manager sets it: the terminal takes it too.
  void resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ASSERT_EQ(ioctl(run.master, TIOCSWINSZ, &size), 0);
    resizeVt(run.screen, rows, columns);
  }
};

// The transcript goes through cat to the terminal, whose output settings were left as
// found, so every line starts at column 1; the keys still come raw from the terminal.
TEST_F(LinuxTerminal, TheScreenPipedOnToTheTerminal) {
  writeFileBytes(dir.file("SONGS.LNX"), songsArchive());
  startJob(run, dir.path, throughCat());
  ASSERT_TRUE(waitForPrompt(run)) << vtText(run.screen);
  const termios during = currentSettings(run);
  EXPECT_TRUE(inputIsRaw(during));
  EXPECT_EQ(during.c_oflag, run.before.c_oflag);
  sendKeys(run, "songs.lnx\r");
  ASSERT_TRUE(waitForText(run, FORMAT_PROMPT)) << vtText(run.screen);
  sendKeys(run, "s");
  finish();
  EXPECT_EQ(row(run, 1), BANNER);
  EXPECT_EQ(row(run, 2), "? songs.lnx");
  EXPECT_EQ(row(run, 3), "");
  EXPECT_EQ(row(run, 4), FORMAT_PROMPT + " S");
  EXPECT_EQ(run.screen.escapes, 0);
  EXPECT_TRUE(fileExists(dir.file("SONGS.LS")));
}

// Keys typed at a UTF-8 terminal are code page 437 bytes; the transcript piped on to that
// terminal gives them back in UTF-8, and the name reaches the file system in UTF-8.
TEST_F(LinuxTerminal, ATranscriptOfKeysTypedInUtf8IsUtf8) {
  Job job = throughCat();
  job.locale = "C.UTF-8";
  if (!std::setlocale(LC_CTYPE, job.locale.c_str()))
    GTEST_SKIP() << "the " << job.locale << " locale is not installed";
  std::setlocale(LC_CTYPE, "C");
  writeFileBytes(dir.file("caf\xC3\xA9.lnx"), songsArchive());
  run.screen.utf8 = true;
  startJob(run, dir.path, job);
  run.screen.utf8 = true;
  ASSERT_TRUE(waitForPrompt(run)) << vtText(run.screen);
  sendKeys(run, "caf\xC3\xA9.lnx\r");
  ASSERT_TRUE(waitForText(run, FORMAT_PROMPT)) << vtText(run.screen);
  sendKeys(run, "s");
  finish();
  EXPECT_EQ(row(run, 2), "? caf\xC3\xA9.lnx");
  EXPECT_EQ(run.screen.escapes, 0);
  EXPECT_TRUE(fileExists(dir.file("CAF\xC3\xA9.LS")));
}

// Whatever the terminal does to CR and LF on output, the drawing comes out the same.
TEST_F(LinuxTerminal, TheDrawingDoesNotDependOnTheOutputSettings) {
  struct Case {
    const char* what;
    tcflag_t flags;
  };
  // clang-format off
  const Case cases[] = {
      {"ONLCR", OPOST | ONLCR},
      {"OCRNL", OPOST | OCRNL},
      {"ONLCR OCRNL ONLRET", OPOST | ONLCR | OCRNL | ONLRET},
      {"ONOCR", OPOST | ONOCR},
      {"no OPOST", 0},
  };
  // clang-format on
  writeFileBytes(dir.file("SONGS.LNX"), songsArchive());
  for (const Case& c : cases) {
    PtyRun one;
    startJob(one, dir.path, withOutputFlags(c.flags));
    ASSERT_TRUE(waitForText(one, BANNER)) << c.what;
    sendKeys(one, std::string(100, 'N') + "\x1b[H" + "\x1b[3~" + "\r");
    ASSERT_TRUE(waitForText(one, "Invalid filename.")) << c.what << "\n" << vtText(one.screen);
    ASSERT_TRUE(waitForExit(one)) << c.what;
    EXPECT_EQ(currentSettings(one).c_oflag, c.flags) << c.what;
    EXPECT_EQ(row(one, 1), BANNER) << c.what;
    EXPECT_EQ(row(one, 2), "? " + std::string(78, 'N')) << c.what;
    EXPECT_EQ(row(one, 3), std::string(21, 'N')) << c.what;
    EXPECT_EQ(row(one, 4), "Invalid filename.") << c.what;
    EXPECT_EQ(one.screen.cursorRow, 5) << c.what;
    EXPECT_EQ(one.screen.cursorColumn, 1) << c.what;
    closePty(one);
  }
}

// Narrowed while the name is typed, the line is drawn again at the new width, and the
// keys after it act where the user sees the characters; widened, it is one row again.
TEST_F(LinuxTerminal, AResizedWindowGetsTheLineAtItsNewWidth) {
  startJob(run, dir.path, Job{});
  ASSERT_TRUE(waitForText(run, BANNER));
  const std::string typed = std::string(35, 'a') + std::string(35, 'b');
  sendKeys(run, typed);
  ASSERT_TRUE(waitForText(run, "? " + typed));
  resize(25, 40);
  ASSERT_TRUE(waitForScreen(run, [](const VtScreen& vt) { return vtRow(vt, 3).substr(0, 5) == "bbbbb"; }))
      << vtText(run.screen);
  sendKeys(run, "\x1b[HY\x1b[FZ");
  ASSERT_TRUE(waitForText(run, "bZ")) << vtText(run.screen);
  EXPECT_EQ(row(run, 1), BANNER.substr(0, 40));
  EXPECT_EQ(row(run, 2), "? Y" + std::string(34, 'a') + "bbb");
  EXPECT_EQ(row(run, 3), std::string(32, 'b') + "Z");
  EXPECT_EQ(run.screen.cursorRow, 3);
  EXPECT_EQ(run.screen.cursorColumn, 34);

  resize(25, 100);
  ASSERT_TRUE(waitForScreen(run, [](const VtScreen& vt) { return vtRow(vt, 3).substr(0, 5) == "     "; }))
      << vtText(run.screen);
  EXPECT_EQ(row(run, 1), BANNER);
  EXPECT_EQ(row(run, 2), "? Y" + std::string(34, 'a') + std::string(35, 'b') + "Z");
  EXPECT_EQ(run.screen.cursorColumn, 74);
  sendKeys(run, "\r");
  ASSERT_TRUE(waitForText(run, "Invalid filename."));
  finish();
  EXPECT_EQ(row(run, 3), "Invalid filename.");
}

// Stopped (by the user's suspend key or by SIGSTOP) and continued: raw mode comes back and
// the whole screen is drawn again, the cursor in its place and in its insert-mode shape.
TEST_F(LinuxTerminal, StopAndContinueDrawTheScreenAgain) {
  for (int stop : {SIGTSTP, SIGSTOP}) {
    SCOPED_TRACE(strsignal(stop));
    PtyRun one;
    startJob(one, dir.path, Job{});
    ASSERT_TRUE(waitForText(one, BANNER));
    sendKeys(one, "abc\x1b[D\x1b[2~X");  // insert mode: abXc
    ASSERT_TRUE(waitForText(one, "? abXc"));
    ASSERT_EQ(one.screen.cursorShape, 2);
    const pid_t job = tcgetpgrp(one.master);
    ASSERT_GT(job, 0);
    kill(-job, stop);
    ASSERT_TRUE(waitUntilStopped(job));  // the job's leader is musdir itself
    if (stop == SIGTSTP) {
      // The terminal is given back before the stop, the cursor in its own shape.
      ASSERT_TRUE(waitForScreen(one, [](const VtScreen& vt) { return vt.cursorShape == 0; }));
      EXPECT_TRUE(sameSettings(one.before, currentSettings(one)));
    }
    feedVt(one.screen, "\x1b[H\x1b[2J$ fg\r\n");  // the shell draws meanwhile
    kill(-job, SIGCONT);
    ASSERT_TRUE(waitForText(one, BANNER)) << vtText(one.screen);
    ASSERT_TRUE(waitForScreen(one, [](const VtScreen& vt) { return vt.cursorShape == 2; }));
    EXPECT_EQ(row(one, 2), "? abXc");
    EXPECT_EQ(vtText(one.screen).find("$ fg"), std::string::npos);
    EXPECT_EQ(one.screen.cursorRow, 2);
    EXPECT_EQ(one.screen.cursorColumn, 6);
    EXPECT_TRUE(inputIsRaw(currentSettings(one)));
    sendKeys(one, "Q\r");
    ASSERT_TRUE(waitForText(one, "Invalid filename.")) << vtText(one.screen);
    ASSERT_TRUE(waitForExit(one));
    EXPECT_EQ(row(one, 2), "? abXQc");
    EXPECT_EQ(one.screen.cursorShape, 0);
    EXPECT_TRUE(sameSettings(one.before, currentSettings(one)));
    closePty(one);
  }
}

// A dumb terminal gets the plain transcript, not one escape sequence, while the keys are
// still read raw and decoded (an arrow key, the erase byte).
TEST_F(LinuxTerminal, ADumbTerminalGetsThePlainTranscript) {
  writeFileBytes(dir.file("SONGS.LNX"), songsArchive());
  startJob(run, dir.path, withTerm("dumb"));
  ASSERT_TRUE(waitForPrompt(run)) << vtText(run.screen);
  EXPECT_TRUE(inputIsRaw(currentSettings(run)));
  sendKeys(run, "songs.lnxX\x1b[D\x7f\x1b[C\r");  // Left, Backspace deletes the x, Right
  ASSERT_TRUE(waitForText(run, FORMAT_PROMPT)) << vtText(run.screen);
  sendKeys(run, "l");
  finish();
  EXPECT_EQ(row(run, 1), BANNER);
  EXPECT_NE(vtText(run.screen).find("\n? songs.lnX\n"), std::string::npos) << vtText(run.screen);
  EXPECT_TRUE(fileExists(dir.file("SONGS.LL")));
  EXPECT_EQ(run.screen.escapes, 0);
  EXPECT_EQ(run.screen.cursorShape, -1);
}

// Keys typed while the shell still starts the program are its first keys; an Enter typed
// then came as a line feed and is ignored, as Ctrl-J always is.
TEST_F(LinuxTerminal, KeysTypedAheadOfTheStartAreKept) {
  writeFileBytes(dir.file("SONGS.LNX"), songsArchive());
  startJob(run, dir.path, withTypedAhead("songs.lnx\r"));
  ASSERT_TRUE(waitForText(run, "? songs.lnx")) << vtText(run.screen);
  usleep(200 * 1000);
  EXPECT_EQ(vtText(run.screen).find(FORMAT_PROMPT), std::string::npos);
  sendKeys(run, "\r");
  ASSERT_TRUE(waitForText(run, FORMAT_PROMPT)) << vtText(run.screen);
  sendKeys(run, "s");
  finish();
  EXPECT_EQ(row(run, 2), "? songs.lnx");
  EXPECT_TRUE(fileExists(dir.file("SONGS.LS")));
}

}  // namespace
