/*
 * Runs a program on a pseudo-terminal and follows what it draws. startPty forks the child onto the
 * slave side; the waiting functions pump bytes from the master into run.screen until a condition,
 * an exit or a deadline. The screen advances only inside those waits, so a test sends keys and
 * then waits before looking at it. closePty ends the run and can follow any outcome.
 */
#include "support/pty_run.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "support/process.h"

namespace {

// Reads what is there within waitMs; false when the program closed its side.
bool pump(PtyRun& run, int waitMs) {
  pollfd fd{run.master, POLLIN, 0};
  int n = poll(&fd, 1, waitMs);
  if (n <= 0) return true;
  char buf[4096];
  ssize_t got = read(run.master, buf, sizeof buf);
  if (got <= 0) return false;
  feedVt(run.screen, std::string_view(buf, static_cast<std::size_t>(got)));
  return true;
}

}  // namespace

void startPty(PtyRun& run, const std::string& directory, int rows, int columns, const std::string& program) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (openpty(&run.master, &run.slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  // Taken before the fork, so the child cannot have changed the settings yet.
  tcgetattr(run.slave, &run.before);
  run.screen = makeVtScreen(rows, columns);
  const std::string path = program.empty() ? musdirBinary() : program;
  run.pid = fork();
  if (run.pid < 0) throw std::runtime_error("fork failed");
  if (run.pid == 0) {
    // Only a session leader without a terminal can take one as its controlling terminal, so setsid
    // comes before TIOCSCTTY.
    setsid();
    ioctl(run.slave, TIOCSCTTY, 0);
    dup2(run.slave, 0);
    dup2(run.slave, 1);
    dup2(run.slave, 2);
    close(run.master);
    // If the slave already is descriptor 0, 1 or 2, closing it would take away a standard stream.
    if (run.slave > 2) close(run.slave);
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm", 1);
    // The runner's own locale must not decide how the program reads keys and draws.
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    unsetenv("LANG");
    // putenv keeps the pointer itself; the strings live in run.environment until the exec. Coming
    // after the removals, a locale given there holds.
    for (const std::string& setting : run.environment) putenv(const_cast<char*>(setting.c_str()));
    execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
}

void sendKeys(PtyRun& run, const std::string& bytes) {
  std::size_t sent = 0;
  // A write may take only part of the bytes; an interrupted one is repeated, any other failure
  // drops the rest.
  while (sent < bytes.size()) {
    ssize_t put = write(run.master, bytes.data() + sent, bytes.size() - sent);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    sent += static_cast<std::size_t>(put);
  }
}

bool waitForScreen(PtyRun& run, const std::function<bool(const VtScreen&)>& done, int timeoutMs) {
  const long deadline = nowMs() + timeoutMs;
  // The condition is tested before any reading, so one that holds already returns at once, even
  // with a timeout of 0.
  while (!done(run.screen)) {
    long left = deadline - nowMs();
    if (left <= 0) return false;
    if (!pump(run, static_cast<int>(std::min(left, 50L)))) return done(run.screen);
  }
  return true;
}

bool waitForText(PtyRun& run, const std::string& text, int timeoutMs) {
  return waitForScreen(
      run, [&](const VtScreen& vt) { return vtText(vt).find(text) != std::string::npos; }, timeoutMs);
}

bool waitForExit(PtyRun& run, int timeoutMs) {
  const long deadline = nowMs() + timeoutMs;
  for (;;) {
    int status = 0;
    // Not a blocking wait: a child stuck on a full terminal buffer could not exit unless its
    // output is read meanwhile.
    pid_t done = waitpid(run.pid, &status, WNOHANG);
    if (done == run.pid) {
      // The test's own open slave keeps the master from reporting an end, so the draining stops
      // when nothing more is waiting.
      while (pump(run, 20)) {
        pollfd fd{run.master, POLLIN, 0};
        if (poll(&fd, 1, 0) <= 0) break;
      }
      if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
      // Keeps closePty from signalling a process id that has been reaped and may belong to another
      // process.
      run.pid = -1;
      return true;
    }
    long left = deadline - nowMs();
    if (left <= 0) return false;
    pump(run, static_cast<int>(std::min(left, 20L)));
  }
}

termios currentSettings(const PtyRun& run) {
  termios now{};
  tcgetattr(run.slave, &now);
  return now;
}

bool sameSettings(const termios& a, const termios& b) {
  // Field by field, so that line speeds and padding bytes do not count.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void closePty(PtyRun& run) {
  if (run.pid > 0) {
    kill(run.pid, SIGKILL);
    waitpid(run.pid, nullptr, 0);
    run.pid = -1;
  }
  if (run.master >= 0) close(run.master);
  if (run.slave >= 0) close(run.slave);
  // With the descriptors and pid at -1, a second call does nothing.
  run.master = run.slave = -1;
}
