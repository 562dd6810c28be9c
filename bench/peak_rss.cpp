// Runs a command and prints the peak resident memory that wait4 reports for it, in KiB.
//
// A child's figure can never read below the memory of the process that started it: at its
// exec the kernel counts the high-water mark of the memory it leaves, which for a child
// started by posix_spawn (or fork) is its parent's. So the benchmark starts the program
// through this launcher, which is linked statically and holds next to nothing. Its own
// high-water mark follows on the same line, as the figure below which none can read, and
// then the child's minor page faults.
//
// Usage: musdir_peak COMMAND [ARG ...]   (standard input passed on, output to /dev/null)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// This process's own high-water mark (VmHWM) in KiB, or -1. Its rusage figure would not
// do: that one holds its parent's, taken over at its own exec.
long ownPeakKib() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
  std::fclose(status);
  return kib;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[1], &actions, nullptr, argv + 1, environ) != 0) return 127;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 1;
  std::printf("%ld %ld %ld\n", usage.ru_maxrss, ownPeakKib(), usage.ru_minflt);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
