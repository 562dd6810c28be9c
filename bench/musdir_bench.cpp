// The program against two yardsticks on generated archives, each shape in both formats:
// `cat ARCHIVE` and the floor (musdir_floor: the archive read once in 64 KiB pieces and a
// listing of the same length written in 512-byte pieces). All are started the same
// lean way (posix_spawn) with their standard output on /dev/null, in interleaved rounds,
// every round on a new listing; the medians of the per-round ratios are printed, with the
// program's peak resident memory and, under callgrind, its instructions per entry. The
// ratios of wall time are the figures; those of processor time (wait4's user and system
// time) follow them, since on a loaded machine a run's wall time is mostly its wait for a
// processor. A fourth command, musdir_start, does nothing but start and end, linked as the
// program is: its ratio to `cat` (start_ratio_cat) is the least any run started this way
// can score, whatever it reads. Then the same three run cold, the archive dropped from the
// page cache before each of them, and the bytes that the program's reads of the archive
// got are counted (musdir_reads), as a share of the archive.
//
// Usage: musdir_bench PATH_OF_MUSDIR [ROUNDS [SHAPE]]   (SHAPE: the start of a label, as "c-")
//        musdir_bench --make DIRECTORY   (only writes the archives there, for profiling)
// musdir_floor, musdir_start, musdir_peak and musdir_reads are looked for beside this program.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "bench_runs.h"
#include "bench_shapes.h"
#include "support/archive_builder.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "support/text.h"

extern char** environ;

namespace {

constexpr std::size_t BLOCK = 254;
constexpr std::size_t FULL_ENTRY = 129 * BLOCK;  // the largest data an entry may have

struct Shape {
  std::string label;
  std::string fileName;  // as typed: its extension chooses the reader
  std::size_t entries = 0;
};

struct ChildRun {
  double seconds = 0;     // wall time
  double cpuSeconds = 0;  // user and system time, as wait4 reports them
  int status = 0;
};

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs argv in the current directory and waits for it. Standard input is `input` on a
// pipe (or /dev/null when empty); standard output goes to `outPath` and standard error
// to `errPath` (/dev/null for either when empty). The time runs from just before the
// spawn to just after the reap.
ChildRun runChild(const std::vector<std::string>& argv, const std::string& input, const std::string& outPath = "",
                  const std::string& errPath = "") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int in[2] = {-1, -1};
  if (input.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  } else {
    if (pipe(in) != 0) throw std::runtime_error("pipe failed");
    // The input is a few bytes: it fits the pipe whole before the child starts.
    if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
      throw std::runtime_error("input write failed");
    close(in[1]);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[0]);
  }
  const int writing = O_WRONLY | O_CREAT | O_TRUNC;
  posix_spawn_file_actions_addopen(&actions, 1, outPath.empty() ? "/dev/null" : outPath.c_str(), writing, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.empty() ? "/dev/null" : errPath.c_str(), writing, 0644);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  ChildRun run;
  const double start = now();
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  if (in[0] >= 0) close(in[0]);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error(concat({"cannot start ", argv[0]}));
  rusage usage{};
  while (wait4(pid, &run.status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.seconds = now() - start;
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return run;
}

bool exitedCleanly(const ChildRun& run) { return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0; }

std::string readText(const std::string& path) { return fileExists(path) ? textOf(readFileBytes(path)) : ""; }

long long fileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// Drops the file from the page cache, so that the next run reads it from the disk: its
// pages are written out first, since the kernel keeps the ones not yet written.
void dropFromCache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error(concat({"cannot open ", path}));
  ::fsync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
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

std::string decimal(long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%ld", value);
  return text;
}

bool isSong(const std::string& name) { return name.size() >= 4 && name.compare(name.size() - 4, 4, ".MUS") == 0; }

struct Entry {
  std::string name;
  int blocks;
  int last;
};

// An LNX archive whose directory fields are as short as a reader takes them, so that many
// entries fit: the directory of its true size, then each entry's blocks, a song's data
// ending in its text.
Bytes compactLnx(const std::vector<Entry>& entries, Byte companionSeed) {
  Bytes fields;
  for (const Entry& e : entries) {
    append(fields, lnxField(e.name));
    append(fields, lnxField(decimal(e.blocks)));
    append(fields, lnxField("P"));
    append(fields, lnxField(decimal(e.last)));
  }
  const Bytes leadIn = lnxLeadIn(40);
  Bytes directory;
  for (int blocks = 1;; ++blocks) {
    directory = leadIn;
    directory.push_back(0x0D);  // the byte after the zeros, which readers drop
    append(directory, lnxField(concat({" ", decimal(blocks), "  *LYNX BY BENCH*"})));
    append(directory, lnxField(decimal(static_cast<long>(entries.size()))));
    append(directory, fields);
    if (directory.size() <= static_cast<std::size_t>(blocks) * BLOCK) {
      directory.resize(static_cast<std::size_t>(blocks) * BLOCK, 0);
      break;
    }
  }
  Bytes archive = directory;
  for (const Entry& e : entries) {
    const std::size_t size = static_cast<std::size_t>(e.blocks) * BLOCK;
    append(archive,
           isSong(e.name) ? songOf(std::atoi(e.name.c_str()), size) : patternFile("X", size, companionSeed).data);
  }
  return archive;
}

// (a) 1,400 entries of 129 blocks: a song and two companions in each three, names
// counting down.
std::size_t makeLargeLnx(const std::string& path) {
  std::vector<Entry> entries;
  for (int n = 9999; entries.size() < 1400; --n) {
    entries.push_back({numbered(n, ".STR"), 129, 255});
    entries.push_back({numbered(n, ".MUS"), 129, 255});
    entries.push_back({numbered(n, n % 2 == 0 ? ".WDS" : ".PIC"), 129, 255});
  }
  entries.resize(1400);
  writeFileBytes(path, compactLnx(entries, 7));
  return entries.size();
}

// (b) An ARK of 255 entries of 129 blocks: a song and two companions in each three.
std::size_t makeFullArk(const std::string& path) {
  std::vector<ArchiveFile> files;
  for (int n = 85; n >= 1; --n) {
    files.push_back(fileOf(numbered(n, ".MUS"), songOf(n, FULL_ENTRY)));
    files.push_back(patternFile(numbered(n, ".STR"), FULL_ENTRY, static_cast<Byte>(n)));
    files.push_back(patternFile(numbered(n, ".PIC"), FULL_ENTRY, static_cast<Byte>(n + 1)));
  }
  writeFileBytes(path, arkArchive(files));
  return files.size();
}

// (c) 1,700 one-block entries, songs and companions alternating.
std::size_t makeManySmallLnx(const std::string& path) {
  std::vector<Entry> entries;
  for (int n = 9999; entries.size() < 1700; --n) {
    entries.push_back({numbered(n, ".MUS"), 1, 255});
    entries.push_back({numbered(n, n % 3 == 0 ? ".WDS" : ".STR"), 1, 2});
  }
  writeFileBytes(path, compactLnx(entries, 3));
  return entries.size();
}

// (d) A small disk (bench_shapes).
std::size_t makeSmallDisk(const std::string& path) {
  const std::vector<ArchiveFile> files = smallDiskFiles();
  writeFileBytes(path, lnxArchive(files));
  return files.size();
}

std::vector<Shape> makeArchives(const std::string& directory) {
  const auto at = [&directory](const char* name) { return concat({directory, "/", name}); };
  return {
      {"a-lnx-1400x129", "LARGE.LNX", makeLargeLnx(at("LARGE.LNX"))},
      {"b-ark-255x129", "FULL.ARK", makeFullArk(at("FULL.ARK"))},
      {"c-lnx-1700x1", "SMALL.LNX", makeManySmallLnx(at("SMALL.LNX"))},
      {"d-lnx-3-songs", "DISK.LNX", makeSmallDisk(at("DISK.LNX"))},
  };
}

// SONGS.LNX in the Long format lists to SONGS.LL.
std::string listingNameOf(const std::string& archiveName, char format) {
  const std::size_t dot = archiveName.rfind('.');
  std::string name = archiveName.substr(0, dot);
  name.push_back('.');
  name.push_back(archiveName[dot + 1]);
  name.push_back(format);
  return name;
}

std::string findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t from = 0;
  while (from <= dirs.size()) {
    const std::size_t to = std::min(dirs.find(':', from), dirs.size());
    const std::string candidate = concat({std::string_view(dirs).substr(from, to - from), "/", program});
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

struct Figures {
  double ratioCat = 0;
  double ratioFloor = 0;
  double cpuRatioCat = 0, cpuRatioFloor = 0;  // the same of the processor time
  double musdirMs = 0, catMs = 0, floorMs = 0;
  double startRatioCat = 0, startMs = 0;  // of the program that only starts and ends
  long rssKib = -1;
  long launcherKib = -1;
  long faults = -1;  // minor page faults of the run
  long long instructions = -1;
  double coldRatioCat = 0, coldRatioFloor = 0;  // of wall time, the archive read from the disk
  double coldMusdirMs = 0, coldCatMs = 0, coldFloorMs = 0;
  long long bytesRead = -1, reads = -1;  // what the program's reads of the archive got, and how many
};

// One shape in one format. The first run shows that the program writes its listing and
// reports nothing; every later one must exit cleanly and write a listing of that length.
Figures measure(const Shape& shape, char format, int rounds, const std::string& musdir, const std::string& floor,
                const std::string& start, const std::string& peak, const std::string& reads,
                const std::string& valgrind) {
  const std::string input = concat({shape.fileName, "\r", std::string(1, format)});
  const std::string listing = listingNameOf(shape.fileName, format);
  const std::string floorListing = "FLOOR.OUT";
  const std::string screen = "screen.txt";

  unlink(listing.c_str());
  const ChildRun first = runChild({musdir}, input, screen, screen);
  const std::string said = readText(screen);
  const long long length = fileSize(listing);
  if (!exitedCleanly(first) || length <= 0 || said.find("rror") != std::string::npos)
    throw std::runtime_error(concat({shape.label, ": the run did not write its listing; it said:\n", said}));
  const std::string lengthText = decimal(static_cast<long>(length));

  const std::vector<std::string> program = {musdir};
  const std::vector<std::string> cat = {"cat", shape.fileName};
  const std::vector<std::string> yardstick = {floor, shape.fileName, floorListing, lengthText};
  const std::vector<std::string> startOnly = {start};
  runChild(cat, "");  // with the first run, brings the archive into the page cache
  std::vector<double> toCat, toFloor, cpuToCat, cpuToFloor, musdirTimes, catTimes, floorTimes, startToCat, startTimes;
  std::vector<double> coldToCat, coldToFloor, coldMusdir, coldCat, coldFloor;
  // The warm rounds first, then the cold ones, fewer, since each reads the disk.
  const int coldRounds = std::max(5, rounds / 3);
  for (int r = 0; r < rounds + coldRounds; ++r) {
    const bool cold = r >= rounds;
    double t[4] = {0, 0, 0, 0}, cpu[4] = {0, 0, 0, 0};
    // Each round starts with a different command, so that none always follows another.
    // Cold rounds leave out the start alone, which reads no archive.
    const int commands = cold ? 3 : 4;
    for (int k = 0; k < commands; ++k) {
      const int which = (r + k) % commands;
      if (cold) dropFromCache(shape.fileName);
      if (which == 0) {
        unlink(listing.c_str());
        const ChildRun run = runChild(program, input);
        if (!exitedCleanly(run) || fileSize(listing) != length)
          throw std::runtime_error(concat({shape.label, ": a timed run did not write its listing"}));
        t[0] = run.seconds;
        cpu[0] = run.cpuSeconds;
      } else if (which == 1) {
        const ChildRun run = runChild(cat, "");
        t[1] = run.seconds;
        cpu[1] = run.cpuSeconds;
      } else if (which == 2) {
        unlink(floorListing.c_str());
        const ChildRun run = runChild(yardstick, "");
        if (!exitedCleanly(run)) throw std::runtime_error("the floor did not run");
        t[2] = run.seconds;
        cpu[2] = run.cpuSeconds;
      } else {
        const ChildRun run = runChild(startOnly, input);
        if (!exitedCleanly(run)) throw std::runtime_error("the start alone did not run");
        t[3] = run.seconds;
      }
    }
    if (cold) {
      coldToCat.push_back(t[0] / t[1]);
      coldToFloor.push_back(t[0] / t[2]);
      coldMusdir.push_back(t[0]);
      coldCat.push_back(t[1]);
      coldFloor.push_back(t[2]);
      continue;
    }
    toCat.push_back(t[0] / t[1]);
    toFloor.push_back(t[0] / t[2]);
    cpuToCat.push_back(cpu[0] / cpu[1]);
    cpuToFloor.push_back(cpu[0] / cpu[2]);
    musdirTimes.push_back(t[0]);
    catTimes.push_back(t[1]);
    floorTimes.push_back(t[2]);
    startToCat.push_back(t[3] / t[1]);
    startTimes.push_back(t[3]);
  }
  unlink(floorListing.c_str());

  Figures figures;
  figures.ratioCat = median(toCat);
  figures.ratioFloor = median(toFloor);
  figures.cpuRatioCat = median(cpuToCat);
  figures.cpuRatioFloor = median(cpuToFloor);
  figures.musdirMs = median(musdirTimes) * 1e3;
  figures.catMs = median(catTimes) * 1e3;
  figures.floorMs = median(floorTimes) * 1e3;
  figures.startRatioCat = median(startToCat);
  figures.startMs = median(startTimes) * 1e3;
  figures.coldRatioCat = median(coldToCat);
  figures.coldRatioFloor = median(coldToFloor);
  figures.coldMusdirMs = median(coldMusdir) * 1e3;
  figures.coldCatMs = median(coldCat) * 1e3;
  figures.coldFloorMs = median(coldFloor) * 1e3;

  unlink(listing.c_str());
  const std::string counted = "reads.txt";
  unlink(counted.c_str());
  int readsStatus = -1;
  if (exitedCleanly(runChild({reads, counted, shape.fileName, musdir}, input)))
    std::sscanf(readText(counted).c_str(), "%lld %lld %d", &figures.bytesRead, &figures.reads, &readsStatus);
  if (readsStatus != 0 || fileSize(listing) != length)
    throw std::runtime_error(concat({shape.label, ": the run whose reads were counted did not write its listing"}));

  unlink(listing.c_str());
  const std::string peakOut = "peak.txt";
  if (exitedCleanly(runChild({peak, musdir}, input, peakOut)))
    std::sscanf(readText(peakOut).c_str(), "%ld %ld %ld", &figures.rssKib, &figures.launcherKib, &figures.faults);

  if (!valgrind.empty()) {
    unlink(listing.c_str());
    const std::string report = "callgrind.txt";
    runChild({valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null", musdir}, input, "", report);
    figures.instructions = collectedInstructions(readText(report));
  }
  unlink(listing.c_str());
  return figures;
}

// The targets of the two large shapes: the share of the archive read, and the time
// against `cat`, warm and, for (a), cold.
struct ShapeTarget {
  const char* label;
  char format;
  double readPercent;
  double ratioCat;
  double coldRatioCat;  // 0: none
};
constexpr ShapeTarget SHAPE_TARGETS[] = {
    {"a-lnx-1400x129", 'S', 1, 0.3, 0.2},
    {"a-lnx-1400x129", 'L', 5, 0.4, 1.0},
    {"b-ark-255x129", 'S', 1, 0.6, 0},
    {"b-ark-255x129", 'L', 5, 0.8, 0},
};

void holdToTargets(const std::string& label, char format, const Figures& f, long long archiveBytes) {
  for (const ShapeTarget& target : SHAPE_TARGETS) {
    if (label != target.label || format != target.format) continue;
    const std::string name = concat({label, format == 'L' ? "-long" : "-short"});
    holdToTarget(name + " read_percent", 100.0 * static_cast<double>(f.bytesRead) / static_cast<double>(archiveBytes),
                 '<', target.readPercent);
    holdToTarget(name + " ratio_cat", f.ratioCat, '<', target.ratioCat);
    if (target.coldRatioCat > 0) holdToTarget(name + " cold_ratio_cat", f.coldRatioCat, '<', target.coldRatioCat);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH_OF_MUSDIR [ROUNDS [SHAPE]]\n       %s --make DIRECTORY\n", argv[0], argv[0]);
    return 2;
  }
  if (std::string_view(argv[1]) == "--make" && argc > 2) {
    makeArchives(argv[2]);
    return 0;
  }
  char resolved[PATH_MAX];
  if (!realpath(argv[1], resolved)) {
    std::fprintf(stderr, "no program at %s\n", argv[1]);
    return 2;
  }
  const std::string musdir = resolved;
  const std::string floor = concat({ownDirectory(), "musdir_floor"});
  const std::string start = concat({ownDirectory(), "musdir_start"});
  const std::string peak = concat({ownDirectory(), "musdir_peak"});
  const std::string reads = concat({ownDirectory(), "musdir_reads"});
  const int rounds = std::max(7, argc > 2 ? std::atoi(argv[2]) : 21);
  const std::string valgrind = findOnPath("valgrind");
  const std::string_view only = argc > 3 ? argv[3] : "";

  TempDir dir;
  const std::vector<Shape> shapes = makeArchives(dir.path);
  if (chdir(dir.path.c_str()) != 0) throw std::runtime_error("cannot enter the archives' directory");
  std::printf("musdir %s, %d rounds; ratios are medians of per-round ratios%s\n", musdir.c_str(), rounds,
              valgrind.empty() ? "; valgrind not found: no instruction counts" : "");
  for (const Shape& shape : shapes) {
    if (shape.label.compare(0, only.size(), only) != 0) continue;
    for (const char format : {'L', 'S'}) {
      const Figures f = measure(shape, format, rounds, musdir, floor, start, peak, reads, valgrind);
      const std::string name = concat({shape.label, format == 'L' ? "-long" : "-short"});
      const std::string perEntry =
          f.instructions < 0 ? "unknown"
                             : decimal(static_cast<long>(f.instructions / static_cast<long long>(shape.entries)));
      const long long archiveBytes = fileSize(shape.fileName);
      std::printf(
          "%s ratio_cat=%.2f start_ratio_cat=%.2f ratio_floor=%.2f cold_ratio_cat=%.2f read_percent=%.2f "
          "rss_kib=%ld instr_per_entry=%s\n",
          name.c_str(), f.ratioCat, f.startRatioCat, f.ratioFloor, f.coldRatioCat,
          100.0 * static_cast<double>(f.bytesRead) / static_cast<double>(archiveBytes), f.rssKib, perEntry.c_str());
      std::printf(
          "  %s, %zu entries, %lld bytes; medians: musdir %.2f ms, cat %.2f ms, floor %.2f ms, start %.2f ms; "
          "of processor time: ratio_cat %.2f, ratio_floor %.2f;\n  cold: musdir %.2f ms, cat %.2f ms, "
          "floor %.2f ms, ratio_floor %.2f; %lld bytes of the archive read in %lld reads;\n"
          "  instructions %lld; %ld page faults; peak memory reads no lower than %ld KiB\n",
          shape.fileName.c_str(), shape.entries, archiveBytes, f.musdirMs, f.catMs, f.floorMs, f.startMs,
          f.cpuRatioCat, f.cpuRatioFloor, f.coldMusdirMs, f.coldCatMs, f.coldFloorMs, f.coldRatioFloor, f.bytesRead,
          f.reads, f.instructions, f.faults, f.launcherKib);
      holdToTargets(shape.label, format, f, archiveBytes);
      std::fflush(stdout);
    }
  }
  return 0;
}
