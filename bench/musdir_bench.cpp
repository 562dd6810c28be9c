// The program against `cat ARCHIVE > /dev/null` on generated archives: both are run as
// processes, alternately, and the medians of their wall times, the ratio of the two and
// the program's peak resident memory are printed (see peakResidentKib). With valgrind on the PATH, the
// program's instruction count under callgrind follows, a figure that machine load does
// not move.
//
// Usage: musdir_bench PATH_OF_MUSDIR [ROUNDS]
//        musdir_bench --make DIRECTORY   (only writes the archives there, for profiling)
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "support/archive_builder.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"

namespace {

constexpr std::size_t BLOCK = 254;
constexpr int DIRECTORY_BLOCKS = 129;  // the most the 32,767-byte directory buffer takes
constexpr std::size_t FULL_ENTRY = 129 * BLOCK;  // the largest data an entry may have

struct Archive {
  std::string label;
  std::string fileName;  // as typed: its extension chooses the reader
};

struct ChildRun {
  double seconds = 0;
  std::string output;  // standard output and error, when they were captured
  int status = 0;
};

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// In a forked child: standard input from `inFd`, standard output and error to `outFd`
// (or /dev/null when it is -1), then argv in `directory`; a traced child stops at its exec.
[[noreturn]] void execChild(const std::vector<std::string>& argv, const std::string& directory, int inFd, int outFd,
                            bool traced) {
  dup2(inFd, 0);
  close(inFd);
  const int to = outFd >= 0 ? outFd : open("/dev/null", O_WRONLY);
  dup2(to, 1);
  dup2(to, 2);
  close(to);
  if (chdir(directory.c_str()) != 0) _exit(126);
  if (traced) ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// Runs argv in `directory` with `input` on a pipe as its standard input. With `capture`,
// standard output and error go to a pipe that is read to its end (as a terminal-less user
// would see them); otherwise both go to /dev/null.
ChildRun runChild(const std::vector<std::string>& argv, const std::string& directory, const std::string& input,
                  bool capture) {
  int in[2], out[2] = {-1, -1};
  if (pipe(in) != 0) throw std::runtime_error("pipe failed");
  if (capture && pipe(out) != 0) throw std::runtime_error("pipe failed");
  // The input is a few bytes: it fits the pipe whole before the child starts.
  if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    throw std::runtime_error("input write failed");
  close(in[1]);
  const double start = now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (capture) close(out[0]);
    execChild(argv, directory, in[0], capture ? out[1] : -1, false);
  }
  close(in[0]);
  ChildRun run;
  if (capture) {
    close(out[1]);
    char buffer[65536];
    for (;;) {
      const ssize_t got = read(out[0], buffer, sizeof buffer);
      if (got > 0) {
        run.output.append(buffer, static_cast<std::size_t>(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    close(out[0]);
  }
  while (waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
  }
  run.seconds = now() - start;
  return run;
}

// The program's peak resident memory in KiB. wait4's figure would not do: a forked child
// carries the parent's resident pages until its exec, and the kernel keeps that high-water
// mark. So the child is traced, stopped at its exit, and the high-water mark of its own
// memory (VmHWM) is read then. Output goes to /dev/null.
long peakResidentKib(const std::vector<std::string>& argv, const std::string& directory, const std::string& input) {
  int in[2];
  if (pipe(in) != 0) throw std::runtime_error("pipe failed");
  if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    throw std::runtime_error("input write failed");
  close(in[1]);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) execChild(argv, directory, in[0], -1, true);
  close(in[0]);
  long peak = -1;
  bool first = true;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    int deliver = 0;
    if (first && WSTOPSIG(status) == SIGTRAP) {  // stopped at its exec
      first = false;
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
    } else if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      std::ifstream proc("/proc/" + std::to_string(pid) + "/status");
      std::string line;
      while (std::getline(proc, line))
        if (line.rfind("VmHWM:", 0) == 0) peak = std::atol(line.c_str() + 6);
    } else {
      deliver = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  return peak;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

std::string numbered(int n, const char* suffix) {
  char name[32];
  std::snprintf(name, sizeof name, "%04d%s", n, suffix);
  return name;
}

std::vector<std::string> textFor(int n) {
  return {"SONG " + std::to_string(n), "WORDS AND MUSIC BY THE BENCH", "(C) 1988", "", "ENJOY"};
}

// A song of exactly `size` bytes whose five lines of text end its data.
Bytes songOf(int n, std::size_t size) {
  Bytes data = songData(textFor(n), size);
  data.resize(size, 0);
  return data;
}

// (a) A disk's worth: 20 songs of 25 blocks, each with a .STR of 8 blocks, laid out as
// the archivers do (names padded with shifted spaces, numbers with blanks).
void makeDiskArchive(const std::string& path) {
  std::vector<ArchiveFile> files;
  for (int n = 1; n <= 20; ++n) {
    files.push_back(fileOf(numbered(n, ".MUS"), songOf(n, 25 * BLOCK - 100)));
    files.push_back(patternFile(numbered(n, ".STR"), 8 * BLOCK - 30, static_cast<Byte>(n)));
  }
  writeFileBytes(path, lnxArchive(files));
}

// An LNX directory of DIRECTORY_BLOCKS blocks holding as many entries as fit, each entry's
// four fields as short as a reader takes them. `group` gives the names and stored values
// of group g (counted down, so that the names stand in reverse order); returns the
// entries in directory order.
struct Entry {
  std::string name;
  int blocks;
  int last;
};

Bytes fullLnxDirectory(const std::vector<Entry>& all, std::size_t groupSize, std::vector<Entry>& taken) {
  const Bytes leadIn = lnxLeadIn(40);
  const std::size_t room = DIRECTORY_BLOCKS * BLOCK;
  Bytes head = leadIn;
  head.push_back(0x0D);
  append(head, lnxField(" " + std::to_string(DIRECTORY_BLOCKS) + "  *LYNX BY BENCH*"));
  Bytes entries;
  std::size_t count = 0;
  for (std::size_t g = 0; g + groupSize <= all.size(); g += groupSize) {
    Bytes group;
    for (std::size_t k = 0; k < groupSize; ++k) {
      const Entry& e = all[g + k];
      append(group, lnxField(e.name));
      append(group, lnxField(std::to_string(e.blocks)));
      append(group, lnxField("P"));
      append(group, lnxField(std::to_string(e.last)));
    }
    const Bytes countField = lnxField(std::to_string(count + groupSize));
    if (head.size() + countField.size() + entries.size() + group.size() > room) break;
    append(entries, group);
    count += groupSize;
  }
  taken.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
  Bytes directory = head;
  append(directory, lnxField(std::to_string(count)));
  append(directory, entries);
  directory.resize(room, 0);
  return directory;
}

// (b) The largest data an LNX directory allows: entries of 129 blocks, a song and two
// companions in each group of three, names counting down.
void makeLargestLnx(const std::string& path, std::size_t& entryCount) {
  std::vector<Entry> all;
  for (int n = 9999; n >= 1; --n) {
    const char* second = n % 2 == 0 ? ".WDS" : ".PIC";
    all.push_back({numbered(n, ".STR"), 129, 255});
    all.push_back({numbered(n, ".MUS"), 129, 255});
    all.push_back({numbered(n, second), 129, 255});
  }
  std::vector<Entry> taken;
  const Bytes directory = fullLnxDirectory(all, 3, taken);
  entryCount = taken.size();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(directory.data()), static_cast<std::streamsize>(directory.size()));
  const Bytes companion = patternFile("X", FULL_ENTRY, 7).data;
  for (const Entry& e : taken) {
    const bool song = e.name.size() >= 4 && e.name.compare(e.name.size() - 4, 4, ".MUS") == 0;
    const Bytes data = song ? songOf(std::atoi(e.name.c_str()), FULL_ENTRY) : companion;
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  if (!out) throw std::runtime_error("cannot write " + path);
}

// (c) As many one-block entries as the directory holds, songs and companions alternating.
void makeManySmallLnx(const std::string& path, std::size_t& entryCount) {
  std::vector<Entry> all;
  for (int n = 9999; n >= 1; --n) {
    all.push_back({numbered(n, ".MUS"), 1, 255});
    all.push_back({numbered(n, n % 3 == 0 ? ".WDS" : ".STR"), 1, 2});
  }
  std::vector<Entry> taken;
  Bytes archive = fullLnxDirectory(all, 2, taken);
  entryCount = taken.size();
  const Bytes companion = patternFile("X", BLOCK, 3).data;
  for (const Entry& e : taken) {
    const bool song = e.name.compare(e.name.size() - 4, 4, ".MUS") == 0;
    append(archive, song ? songOf(std::atoi(e.name.c_str()), BLOCK) : companion);
  }
  writeFileBytes(path, archive);
}

// (d) An ARK of 255 entries of 129 blocks: a song and two companions in each three.
void makeFullArk(const std::string& path) {
  std::vector<ArchiveFile> files;
  for (int n = 85; n >= 1; --n) {
    files.push_back(fileOf(numbered(n, ".MUS"), songOf(n, FULL_ENTRY)));
    files.push_back(patternFile(numbered(n, ".STR"), FULL_ENTRY, static_cast<Byte>(n)));
    files.push_back(patternFile(numbered(n, ".PIC"), FULL_ENTRY, static_cast<Byte>(n + 1)));
  }
  writeFileBytes(path, arkArchive(files));
}

std::string listingNameOf(const std::string& archiveName) {
  const std::size_t dot = archiveName.rfind('.');
  return archiveName.substr(0, dot) + "." + archiveName.substr(dot + 1, 1) + "L";
}

// A run that ended without its listing, or with a report on the screen, makes every
// figure worthless.
void checkRun(const ChildRun& run, const std::string& directory, const Archive& archive) {
  const std::string listing = directory + "/" + listingNameOf(archive.fileName);
  const bool reported = run.output.find("rror") != std::string::npos;  // a report or "Error in file"
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0 || !fileExists(listing) ||
      readFileBytes(listing).empty() || reported) {
    throw std::runtime_error(archive.label + ": the run did not write its listing; it said:\n" + run.output);
  }
}

std::string findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t from = 0;
  while (from <= dirs.size()) {
    const std::size_t to = std::min(dirs.find(':', from), dirs.size());
    const std::string candidate = dirs.substr(from, to - from) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    from = to + 1;
  }
  return "";
}

// The total of "Collected : N" that callgrind writes at the end, or -1.
long long collectedInstructions(const std::string& output) {
  const std::size_t at = output.find("Collected :");
  if (at == std::string::npos) return -1;
  return std::atoll(output.c_str() + at + std::strlen("Collected :"));
}

}  // namespace

void makeArchives(const std::string& directory, std::size_t& largestCount, std::size_t& smallCount) {
  makeDiskArchive(directory + "/DISK.LNX");
  makeLargestLnx(directory + "/LARGEST.LNX", largestCount);
  makeManySmallLnx(directory + "/SMALL.LNX", smallCount);
  makeFullArk(directory + "/FULL.ARK");
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH_OF_MUSDIR [ROUNDS]\n       %s --make DIRECTORY\n", argv[0], argv[0]);
    return 2;
  }
  std::size_t largestCount = 0, smallCount = 0;
  if (std::string(argv[1]) == "--make" && argc > 2) {
    makeArchives(argv[2], largestCount, smallCount);
    return 0;
  }
  char resolved[4096];
  if (!realpath(argv[1], resolved)) {
    std::fprintf(stderr, "no program at %s\n", argv[1]);
    return 2;
  }
  const std::string musdir = resolved;
  const int rounds = std::max(7, argc > 2 ? std::atoi(argv[2]) : 15);

  TempDir dir;
  makeArchives(dir.path, largestCount, smallCount);
  const std::vector<Archive> archives = {
      {"a-disk-lnx", "DISK.LNX"},
      {"b-largest-lnx", "LARGEST.LNX"},
      {"c-small-entries-lnx", "SMALL.LNX"},
      {"d-full-ark", "FULL.ARK"},
  };
  std::printf("musdir %s, %d rounds; b has %zu entries, c has %zu\n", musdir.c_str(), rounds, largestCount,
              smallCount);

  const std::string valgrind = findOnPath("valgrind");
  for (const Archive& archive : archives) {
    const std::string input = archive.fileName + "\rL";
    const std::vector<std::string> program = {musdir};
    const std::vector<std::string> cat = {"cat", archive.fileName};
    std::vector<double> programTimes, catTimes;
    // The warm-ups bring the archive into the page cache and check that the run works.
    checkRun(runChild(program, dir.path, input, true), dir.path, archive);
    runChild(cat, dir.path, "", false);
    for (int r = 0; r < rounds; ++r) {
      const ChildRun run = runChild(program, dir.path, input, true);
      checkRun(run, dir.path, archive);
      programTimes.push_back(run.seconds);
      catTimes.push_back(runChild(cat, dir.path, "", false).seconds);
    }
    const long rss = peakResidentKib(program, dir.path, input);
    const double p = median(programTimes), c = median(catTimes);
    struct stat info {};
    ::stat(dir.file(archive.fileName).c_str(), &info);
    std::printf("%s ratio=%.2f rss_kib=%ld\n", archive.label.c_str(), p / c, rss);
    std::printf("  %s: %lld bytes; medians: musdir %.2f ms, cat %.2f ms\n", archive.fileName.c_str(),
                static_cast<long long>(info.st_size), p * 1e3, c * 1e3);
    std::fflush(stdout);
  }

  if (valgrind.empty()) {
    std::printf("valgrind not found: no instruction counts\n");
    return 0;
  }
  for (const Archive& archive : archives) {
    if (archive.label == archives.front().label) continue;  // the small disk says little here
    const std::vector<std::string> command = {valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null",
                                              musdir};
    const ChildRun run = runChild(command, dir.path, archive.fileName + "\rL", true);
    const long long count = collectedInstructions(run.output);
    if (count < 0) {
      std::printf("%s instructions=unknown (callgrind said: %s)\n", archive.label.c_str(), run.output.c_str());
    } else {
      std::printf("%s instructions=%lld\n", archive.label.c_str(), count);
    }
    std::fflush(stdout);
  }
  return 0;
}
