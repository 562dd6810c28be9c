/*
 * Spawns a command with its streams redirected, waits for it and returns its wall time, the sign
 * telling success from failure. Callers collect these times or their ratios, reduce them to a
 * median and check that against a limit. No state is kept between calls.
 */
#include "bench_runs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double timed(const std::vector<std::string>& argv, const std::string& outPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // The pointers borrow from argv, which outlives the spawn; the list must end in a null.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const double start = now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
    throw std::runtime_error("cannot start " + argv[0]);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // A signal can interrupt the wait, so it is retried until the child is reaped.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const double seconds = now() - start;
  // A nonzero exit or death by signal gives a negative time; a failed spawn throws instead.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // Needs at least one value; 1, 2, 3, 4 give (2 + 3) / 2 = 2.5.
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string numbered(const char* format, int n) {
  char text[32];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

unsigned processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the CPUs in this process's affinity mask, or 1 when it cannot be read.
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
}

void holdToTarget(const std::string& what, double value, char relation, double limit) {
  // A value equal to the limit meets the target either way.
  const bool met = relation == '<' ? value <= limit : value >= limit;
  if (!met)
    std::printf("missed: %s=%.2f, target %s %.2f\n", what.c_str(), value, relation == '<' ? "at most" : "at least",
                limit);
}
