/*
 * Starts programs in child processes and collects their output, exit status and ending signal.
 * runProgramIn and runMusdirSplit feed the input and drain the output in one poll loop, so that
 * neither side can block the other on a full pipe, and then reap the child. startMusdir returns
 * right after the fork and leaves the waiting to its caller. The terminal helpers serve tests that
 * watch a program through a pseudo-terminal. In the children, exit status 126 stands for a failed
 * setup and 127 for a failed execv.
 */
#include "support/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <stdexcept>
#include <termios.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "support/temp_dir.h"

#ifndef MUSDIR_BINARY
#define MUSDIR_BINARY "musdir"
#endif

std::string musdirBinary() { return MUSDIR_BINARY; }

// The monotonic clock is not moved by changes of the system time. 2 s and 345,678,901 ns give
// 2345.
long nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

ProcessResult runProgramIn(const std::string& directory, const Bytes& input, const std::string& program,
                           int timeoutMs, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    // The child must not keep in[1]: holding a write end of its own input, it would never see that
    // input end.
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    if (chdir(directory.c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // With out[1] still open here, read would never report the end of the output.
  close(in[0]);
  close(out[1]);
  // Writing to a program that has closed its input then fails with an error instead of killing the
  // test. The setting stays in force for the whole test process.
  signal(SIGPIPE, SIG_IGN);
  // Without O_NONBLOCK a write larger than the pipe's free space would block, and the output would
  // go unread meanwhile.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  std::size_t sent = 0;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  ProcessResult result;
  const long deadline = nowMs() + timeoutMs;
  for (;;) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    long left = deadline - nowMs();
    if (left <= 0) {
      // The loop is left but the child is still reaped below, so a run that timed out shows signal
      // 9 and exitStatus -1.
      kill(pid, SIGKILL);
      break;
    }
    int n = poll(fds, in[1] >= 0 ? 2 : 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    // Any event counts, a hang-up too: read then delivers what is left and at last 0, which ends
    // the loop.
    if (fds[0].revents) {
      char buf[4096];
      ssize_t got = read(out[0], buf, sizeof buf);
      if (got <= 0) break;
      result.output.append(buf, static_cast<std::size_t>(got));
    }
    if (in[1] >= 0 && fds[1].revents) {
      ssize_t put = write(in[1], input.data() + sent, input.size() - sent);
      if (put > 0) sent += static_cast<std::size_t>(put);
      // Closing the pipe is what tells the program that its input has ended. A failed write stops
      // the feeding but not the reading.
      if (put < 0 || sent == input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

ProcessResult runMusdir(const std::string& directory, const Bytes& input, int timeoutMs,
                        const std::vector<std::string>& args) {
  return runProgramIn(directory, input, musdirBinary(), timeoutMs, args);
}

// Has to agree with the id that runMusdirSplit passes to setuid.
unsigned unprivilegedUid() { return geteuid() == 0 ? 65534u : static_cast<unsigned>(geteuid()); }

std::string programForAnyUser(const TempDir& dir) {
  namespace fs = std::filesystem;
  // Opens dir itself; the folders above it must already let other users through.
  fs::permissions(dir.path, fs::perms(0755));
  const std::string program = dir.file("musdir");
  fs::copy_file(musdirBinary(), program, fs::copy_options::overwrite_existing);
  fs::permissions(program, fs::perms(0755));
  return program;
}

namespace {

// One copy for all the unprivileged runs of a test program, removed at its end.
const std::string& musdirForAnyUser() {
  // Made at the first unprivileged run. Being static, the folder outlasts every run that uses the
  // copy.
  static const TempDir dir;
  static const std::string program = programForAnyUser(dir);
  return program;
}

}  // namespace

SplitResult runMusdirSplit(const std::string& directory, const SplitRun& run) {
  // Without root there is no other user to change to, and the test's own user is already bound by
  // permissions.
  const bool asOther = run.unprivileged && geteuid() == 0;
  const std::string program = asOther ? musdirForAnyUser() : musdirBinary();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : run.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (asOther) {
      // The groups and the group id go first, since after setuid the process may no longer change
      // them. The chdir came before, so the folder is entered with root's rights.
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  std::size_t sent = 0;
  if (run.input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  SplitResult result;
  const long deadline = nowMs() + run.timeoutMs;
  // Counts the two output streams still open; the loop goes on until both have ended, in whichever
  // order.
  int open = 2;
  while (open > 0) {
    // poll passes over a negative descriptor and leaves its revents 0, so a stream that has ended
    // is not read again while the other goes on.
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    if (out[0] < 0) fds[0].fd = -1;
    if (err[0] < 0) fds[1].fd = -1;
    long left = deadline - nowMs();
    if (left <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    int n = poll(fds, in[1] >= 0 ? 3 : 2, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    for (int k = 0; k < 2; ++k) {
      if (!fds[k].revents) continue;
      // A reference, so that the -1 set below reaches out[0] or err[0] itself.
      int& fd = k == 0 ? out[0] : err[0];
      char buf[4096];
      ssize_t got = read(fd, buf, sizeof buf);
      if (got <= 0) {
        close(fd);
        fd = -1;
        --open;
        continue;
      }
      (k == 0 ? result.output : result.errors).append(buf, static_cast<std::size_t>(got));
    }
    if (in[1] >= 0 && fds[2].revents) {
      ssize_t put = write(in[1], run.input.data() + sent, run.input.size() - sent);
      if (put > 0) sent += static_cast<std::size_t>(put);
      if (put < 0 || sent == run.input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
  }
  for (int fd : {in[1], out[0], err[0]})
    if (fd >= 0) close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// Standard input is not redirected: the run shares the test's.
int startMusdir(const BackgroundRun& run) {
  // Everything the child needs is made before the fork.
  const std::string program = musdirBinary();
  std::vector<std::string> args = {"musdir"};
  args.insert(args.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  // The soft limit may not exceed the hard one: asking for 5000 under a hard limit of 4096 gives
  // 4096.
  if (run.openFilesLimit > 0)
    files.rlim_cur = std::min<rlim_t>(static_cast<rlim_t>(run.openFilesLimit), files.rlim_max);
  // O_CLOEXEC closes this descriptor at execv, while the copy that dup2 puts on 2 stays open.
  const int errorsFile =
      run.errorsFile.empty() ? -1 : open(run.errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int errors = run.errors >= 0 ? run.errors : errorsFile;
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (dup2(run.output >= 0 ? run.output : null, 1) != 1 || dup2(errors >= 0 ? errors : null, 2) != 2) _exit(126);
    for (const std::string& setting : run.environment) {
      // The first equals sign divides, so "A=b=c" sets A to "b=c" and "A=" sets it to an empty
      // value.
      const std::size_t equals = setting.find('=');
      if (equals == std::string::npos)
        unsetenv(setting.c_str());
      else
        setenv(setting.substr(0, equals).c_str(), setting.c_str() + equals + 1, 1);
    }
    // Set after the redirections; a lower limit bars new descriptors but leaves those already
    // open.
    if (run.openFilesLimit > 0 && setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(126);
    if (!run.directory.empty() && chdir(run.directory.c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (errorsFile >= 0) close(errorsFile);
  return pid;
}

void openTerminal(int& master, int& slave, int columns, bool raw) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = static_cast<unsigned short>(columns);
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  // A program started later does not inherit the master side, so closing it in the test really
  // hangs up the terminal.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  if (!raw) return;
  termios settings{};
  tcgetattr(slave, &settings);
  cfmakeraw(&settings);
  tcsetattr(slave, TCSANOW, &settings);
}

// enough is asked before each read and sees all of seen, including what earlier calls left there.
// Waiting in slices of 20 ms bounds how far a quiet terminal can overrun ms. The caller has to
// look at seen to learn which of the ends came about.
void readTerminal(int master, std::string& seen, const std::function<bool(const std::string&)>& enough, int ms) {
  for (long until = nowMs() + ms; nowMs() < until && !enough(seen);) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) return;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
}
