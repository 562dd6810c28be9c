// Runs a command and counts, exactly, the bytes that its reads of one file got: what every
// read, pread, readv, preadv and preadv2 on a descriptor of that file returned (the
// kernel's rchar, but for that file alone). The command runs under ptrace, stopped at each
// system call, so it is slow; the benchmark times its runs without it. The threads it
// starts are followed too, so that the command line's workers are counted.
//
// Usage: musdir_reads RESULT FILE COMMAND [ARG ...]   (standard input and output passed on)
// RESULT gets one line: the bytes read, the number of reads, and the command's exit status.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool isRead(std::uint64_t nr) {
  return nr == SYS_read || nr == SYS_pread64 || nr == SYS_readv || nr == SYS_preadv || nr == SYS_preadv2;
}

// Whether descriptor `fd` of process `pid` is the file `target`.
bool isTarget(pid_t pid, std::uint64_t fd, const struct stat& target) {
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  struct stat info {};
  return ::stat(link.c_str(), &info) == 0 && info.st_dev == target.st_dev && info.st_ino == target.st_ino;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  struct stat target {};
  if (::stat(argv[2], &target) != 0) return 2;
  const pid_t pid = ::fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    ::execvp(argv[3], argv + 3);
    _exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return 1;
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE);
  long long bytes = 0, reads = 0;
  // Each thread's system call under way: its number and first argument.
  struct Call {
    std::uint64_t number = 0, fd = 0;
  };
  std::map<pid_t, Call> calls;
  pid_t stopped = pid;
  bool resume = true;  // the thread that stopped goes on; one that ended does not
  int signal = 0;
  for (;;) {
    if (resume && ::ptrace(PTRACE_SYSCALL, stopped, nullptr, signal) != 0 && stopped == pid) return 1;
    signal = 0;
    resume = true;
    int threadStatus = 0;
    stopped = ::waitpid(-1, &threadStatus, __WALL);
    if (stopped < 0) return 1;
    if (WIFEXITED(threadStatus) || WIFSIGNALED(threadStatus)) {
      if (stopped == pid) {
        status = threadStatus;
        break;
      }
      calls.erase(stopped);
      resume = false;
      continue;
    }
    const int stop = WSTOPSIG(threadStatus);
    if (stop != (SIGTRAP | 0x80)) {
      // A new thread's first stop, or the clone event: no signal is passed on for them.
      signal = stop == SIGTRAP || stop == SIGSTOP ? 0 : stop;
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, stopped, sizeof info, &info) <= 0) return 1;
    Call& call = calls[stopped];
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      call = {info.entry.nr, info.entry.args[0]};
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && isRead(call.number) && isTarget(pid, call.fd, target)) {
      ++reads;
      if (!info.exit.is_error && info.exit.rval > 0) bytes += info.exit.rval;
    }
  }
  FILE* result = std::fopen(argv[1], "w");
  if (!result) return 1;
  std::fprintf(result, "%lld %lld %d\n", bytes, reads, WIFEXITED(status) ? WEXITSTATUS(status) : 128);
  std::fclose(result);
  return 0;
}
