#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string SHOW_CURSOR = "\x1b[?25h";

termios settingsOf(int fd) {
  termios settings{};
  EXPECT_EQ(tcgetattr(fd, &settings), 0);
  return settings;
}

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc) && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

// Raw input; the output settings are not the keyboard's business and stay as they were.
bool isRaw(const termios& t, const termios& before) {
  return (t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 && (t.c_iflag & (IXON | ICRNL)) == 0 &&
         t.c_oflag == before.c_oflag && t.c_cflag == before.c_cflag && t.c_cc[VMIN] == 1 && t.c_cc[VTIME] == 0;
}

// Everything the master side has received, waiting up to `ms` for the first byte.
std::string drain(int master, int ms = 500) {
  std::string text;
  pollfd wait{master, POLLIN, 0};
  while (poll(&wait, 1, text.empty() ? ms : 50) == 1) {
    char chunk[256];
    ssize_t n = read(master, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

struct Pty {
  int master = -1;
  int slave = -1;
  Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    close(master);
    close(slave);
  }
};

TEST(Terminal, RawModeForTheRunAndTheSettingsBackAfterIt) {
  Pty pty;
  const termios before = settingsOf(pty.slave);
  ASSERT_FALSE(isRaw(before, before));

  startTerminal(pty.slave, pty.slave);
  EXPECT_TRUE(isRaw(settingsOf(pty.slave), before));
  startTerminal(pty.slave, pty.slave);  // a second start must not save raw mode as "before"

  restoreTerminal();
  EXPECT_TRUE(sameSettings(settingsOf(pty.slave), before));
  EXPECT_NE(drain(pty.master).find(SHOW_CURSOR), std::string::npos);

  restoreTerminal();  // nothing more to give back
  EXPECT_TRUE(sameSettings(settingsOf(pty.slave), before));
  EXPECT_EQ(drain(pty.master, 100), "");
}

enum class WayOut { Signal, Exit, Terminate };

struct EndCase {
  const char* name;
  WayOut way;
  int signal;  // the signal sent, or the one the child dies of
};

// A child takes the pty slave into raw mode and then ends in one of the ways a run can
// end abnormally; the slave must be as it was before, and the cursor shown again.
TEST(Terminal, EveryWayOutGivesTheTerminalBack) {
  // clang-format off
  const EndCase cases[] = {
      {"SIGTERM", WayOut::Signal, SIGTERM},
      {"SIGHUP", WayOut::Signal, SIGHUP},
      {"SIGQUIT", WayOut::Signal, SIGQUIT},
      {"exit", WayOut::Exit, 0},
      {"std::terminate", WayOut::Terminate, SIGABRT},
  };
  // clang-format on
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    const termios before = settingsOf(pty.slave);
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      startTerminal(pty.slave, pty.slave);
      char mark = 'r';
      if (write(ready[1], &mark, 1) != 1) _exit(90);
      if (read(go[0], &mark, 1) != 1) _exit(91);  // a signal ends the child here
      if (c.way == WayOut::Terminate) std::terminate();
      std::exit(0);
    }

    char mark = 0;
    ASSERT_EQ(read(ready[0], &mark, 1), 1);
    EXPECT_TRUE(isRaw(settingsOf(pty.slave), before));
    if (c.way == WayOut::Signal) {
      kill(child, c.signal);
    } else {
      ASSERT_EQ(write(go[1], &mark, 1), 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.way == WayOut::Exit) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    }
    EXPECT_TRUE(sameSettings(settingsOf(pty.slave), before));
    EXPECT_NE(drain(pty.master).find(SHOW_CURSOR), std::string::npos);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  }
}

TEST(Terminal, StopGivesTheTerminalBackAndContinueTakesRawModeAgain) {
  Pty pty;
  const termios before = settingsOf(pty.slave);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A group of its own, with its parent outside it: the kernel drops a stop signal
    // sent to an orphaned group, as the test runner's group may be under CI.
    setpgid(0, 0);
    startTerminal(pty.slave, pty.slave);
    char mark = 'r';
    if (write(ready[1], &mark, 1) != 1) _exit(90);
    for (;;) pause();
  }
  char mark = 0;
  ASSERT_EQ(read(ready[0], &mark, 1), 1);
  EXPECT_TRUE(isRaw(settingsOf(pty.slave), before));

  kill(child, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  EXPECT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(sameSettings(settingsOf(pty.slave), before));
  EXPECT_NE(drain(pty.master).find(SHOW_CURSOR), std::string::npos);

  kill(child, SIGCONT);
  bool rawAgain = false;
  for (int i = 0; i < 200 && !rawAgain; ++i) {
    rawAgain = isRaw(settingsOf(pty.slave), before);
    if (!rawAgain) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(rawAgain);

  kill(child, SIGTERM);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(sameSettings(settingsOf(pty.slave), before));
  close(ready[0]);
  close(ready[1]);
}

// Standard input and output of a child pointed at a pty or a pipe.
TEST(Terminal, BothTerminalsNeedsInputAndOutputOnATerminal) {
  struct Case {
    bool inputTerminal, outputTerminal, expected;
  };
  for (Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    Pty pty;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(c.inputTerminal ? pty.slave : ends[0], 0);
      dup2(c.outputTerminal ? pty.slave : ends[1], 1);
      _exit(bothTerminals() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status) == 1, c.expected) << c.inputTerminal << c.outputTerminal;
    close(ends[0]);
    close(ends[1]);
  }
}

// Input from a file or pipe: no raw mode, and Ctrl-C on the terminal (SIGINT) is ignored.
TEST(Terminal, RedirectedInputLeavesTheSettingsAndIgnoresSigint) {
  Pty pty;
  const termios before = settingsOf(pty.slave);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    startTerminal(ends[0], pty.slave);
    raise(SIGINT);
    restoreTerminal();
    _exit(7);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
  EXPECT_TRUE(sameSettings(settingsOf(pty.slave), before));
  EXPECT_NE(drain(pty.master).find(SHOW_CURSOR), std::string::npos);
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
