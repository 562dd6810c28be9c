// A collection from the command line: 2,000 small archives (the shape d of musdir_bench:
// three songs of 25 blocks and three other files) in 20 folders. `musdir -s FOLDER`
// against the README's loop of one dialogue an archive over the same files, and against
// the collection floor (collection_floor: with the same number of threads, each archive's
// first block read and a listing of the same length put in place the same way); `cat` of
// every file in one process (find -exec cat {} +) stands beside them. Warm rounds, the
// runs interleaved, then cold ones with every archive dropped from the page cache first.
// The figures are medians of the per-round ratios of wall time, with the peak resident
// memory of a run with 16 jobs and the number of processors. Then, when a real 1541 image
// is given, a collection of 2,000 copies of it in 20 folders, `musdir -s` and `musdir -l`
// each against the floor for images (collection_floor with the format's letter: each
// image's directory track in one read and a listing of the same length put in place),
// warm and cold, and the bytes one run's reads of one image get, as a share of it. Between
// the two, the index of the archives' collection (--format=jsonl) against their Long
// listings on standard output (-c -l). Not a test.
//
// Usage: collection_bench PATH_OF_MUSDIR [ROUNDS [IMAGE.d64]]
// collection_floor, musdir_peak and musdir_reads are looked for beside this program.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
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

constexpr int FOLDERS = 20;
constexpr int PER_FOLDER = 100;
// The Short listing of a small disk: three songs of 37 bytes a line.
constexpr long SHORT_LISTING = 3 * 37;

std::vector<std::string> makeCollection(const std::string& root) {
  const Bytes disk = lnxArchive(smallDiskFiles());
  std::vector<std::string> archives;
  for (int f = 0; f < FOLDERS; ++f) {
    const std::string folder = root + numbered("/F%02d", f);
    if (::mkdir(folder.c_str(), 0755) != 0) throw std::runtime_error("mkdir failed");
    for (int k = 0; k < PER_FOLDER; ++k) {
      archives.push_back(folder + numbered("/DISK%04d.LNX", f * PER_FOLDER + k));
      writeFileBytes(archives.back(), disk);
    }
  }
  return archives;
}

void dropFromCache(const std::vector<std::string>& files) {
  for (const std::string& path : files) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// Every listing the run should have written is there and of the Short listing's length.
bool listingsWritten(const std::vector<std::string>& archives) {
  for (const std::string& archive : archives) {
    struct stat status {};
    const std::string listing = archive.substr(0, archive.size() - 4) + ".LS";
    if (::stat(listing.c_str(), &status) != 0 || status.st_size != SHORT_LISTING) return false;
  }
  return true;
}

void removeListings(const std::vector<std::string>& archives) {
  for (const std::string& archive : archives) ::unlink((archive.substr(0, archive.size() - 4) + ".LS").c_str());
}

// The README's loop, one dialogue an archive, run in each folder.
const char* const LOOP =
    "for d in \"$1\"/*/; do (\n"
    "  cd \"$d\" || exit 1\n"
    "  shopt -s nullglob\n"
    "  for f in *.[Ll][Nn][Xx] *.[Aa][Rr][Kk]; do\n"
    "    case $f in *[\\\\/:]*) continue ;; esac\n"
    "    printf '%s\\rS' \"$f\" | \"$2\"\n"
    "  done\n"
    ") || exit 1; done\n";

struct Times {
  std::vector<double> musdir, floor, loop, cat, toLoop, toFloor;
};

long fileSize(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

// The peak resident memory of musdir with `options` over the folder, through the lean
// launcher; -1 when it cannot be had.
long peakKib(const std::string& musdir, const std::string& options, const std::string& folder) {
  long kib = -1;
  const std::string peak = ownDirectory() + "musdir_peak";
  if (FILE* out = ::popen(("'" + peak + "' '" + musdir + "' " + options + " '" + folder + "'").c_str(), "r")) {
    if (std::fscanf(out, "%ld", &kib) != 1) kib = -1;
    ::pclose(out);
  }
  return kib;
}

// The index of the same collection: `musdir --format=jsonl` against `musdir -c -l`, the
// Long listings of every archive to standard output, which read the same songs but not
// each whole and take no digest; warm and cold, and the peak memory of each with 16 jobs.
void indexOfCollection(const std::string& musdir, const std::string& folder, const std::vector<std::string>& archives,
                       int rounds) {
  const std::vector<std::string> index = {musdir, "--format=jsonl", folder};
  const std::vector<std::string> listings = {musdir, "-c", "-l", folder};
  std::vector<double> warm, cold, indexMs[2], listingsMs[2];
  const int coldRounds = std::max(2, rounds / 2);
  for (int r = 0; r < rounds + coldRounds; ++r) {
    const bool isCold = r >= rounds;
    const auto measure = [&](const std::vector<std::string>& argvOf) {
      if (isCold) dropFromCache(archives);
      const double seconds = timed(argvOf);
      if (seconds < 0) throw std::runtime_error(argvOf[1] + " failed");
      return seconds;
    };
    const double i = measure(index);
    const double l = measure(listings);
    (isCold ? cold : warm).push_back(i / l);
    indexMs[isCold].push_back(i);
    listingsMs[isCold].push_back(l);
  }
  for (int k = 0; k < 2; ++k)
    std::printf("index-%s ratio_c_l=%.2f index_ms=%.1f c_l_ms=%.1f\n", k == 0 ? "warm" : "cold",
                median(k == 0 ? warm : cold), 1000 * median(indexMs[k]), 1000 * median(listingsMs[k]));
  std::printf("index rss_kib_j16=%ld c_l_rss_kib_j16=%ld  (targets: ratio_c_l <= 1.3, rss as for -c)\n",
              peakKib(musdir, "--format=jsonl -j 16", folder), peakKib(musdir, "-c -l -j 16", folder));
  holdToTarget("index-warm ratio_c_l", median(warm), '<', 1.3);
  std::fflush(stdout);
}

// The collection of copies of one disk image: `musdir -s` and `musdir -l` against the
// floor that reads each image's directory track, warm and cold.
void imageCollection(const std::string& musdir, const std::string& image, int rounds, unsigned cpus) {
  const std::string floor = ownDirectory() + "collection_floor";
  const std::string reads = ownDirectory() + "musdir_reads";
  TempDir dir;
  const Bytes disk = readFileBytes(image);
  std::vector<std::string> images;
  for (int f = 0; f < FOLDERS; ++f) {
    const std::string folder = dir.path + numbered("/F%02d", f);
    if (::mkdir(folder.c_str(), 0755) != 0) throw std::runtime_error("mkdir failed");
    for (int k = 0; k < PER_FOLDER; ++k) {
      images.push_back(folder + numbered("/Disk %04d.d64", f * PER_FOLDER + k));
      writeFileBytes(images.back(), disk);
    }
  }
  const std::string first = images.front();
  std::printf("images: %d copies of %s (%zu bytes) in %d folders\n", FOLDERS * PER_FOLDER, image.c_str(), disk.size(),
              FOLDERS);
  for (const char format : {'S', 'L'}) {
    const std::string option = format == 'S' ? "-s" : "-l";
    const std::vector<std::string> run = {musdir, option, dir.path};
    if (timed(run) < 0) throw std::runtime_error("musdir failed on the images");
    // The floor puts in place a listing of the length the program wrote.
    const std::string listing = first.substr(0, first.size() - 4) + ".D" + format;
    const long length = fileSize(listing);
    if (length <= 0) throw std::runtime_error("musdir wrote no listing of " + first);
    const std::vector<std::string> yardstick = {floor, dir.path, std::to_string(cpus), std::to_string(length),
                                                std::string(1, format)};
    Times warm, cold;
    const int coldRounds = std::max(2, rounds / 2);
    for (int r = 0; r < rounds + coldRounds; ++r) {
      const bool isCold = r >= rounds;
      Times& t = isCold ? cold : warm;
      const auto measure = [&](const std::vector<std::string>& argvOf) {
        if (isCold) dropFromCache(images);
        const double seconds = timed(argvOf);
        if (seconds < 0) throw std::runtime_error(argvOf[0] + " failed");
        return seconds;
      };
      const double m = measure(run);
      const double f = measure(yardstick);
      t.musdir.push_back(m);
      t.floor.push_back(f);
      t.toFloor.push_back(m / f);
    }
    // The bytes that the reads of one image get, counted under ptrace in a run of its own.
    const std::string counted = dir.path + "/reads.txt";
    long long bytes = -1, calls = -1;
    int status = -1;
    if (timed({reads, counted, first, musdir, option, first}) >= 0)
      if (FILE* in = std::fopen(counted.c_str(), "r")) {
        if (std::fscanf(in, "%lld %lld %d", &bytes, &calls, &status) != 3) bytes = -1;
        std::fclose(in);
      }
    const char* name = format == 'S' ? "short" : "long";
    for (const auto& [label, t] : {std::pair<const char*, const Times&>{"warm", warm}, {"cold", cold}})
      std::printf("images-%s-%s ratio_floor=%.2f musdir_ms=%.1f floor_ms=%.1f\n", name, label, median(t.toFloor),
                  1000 * median(t.musdir), 1000 * median(t.floor));
    const double percent = 100.0 * static_cast<double>(bytes) / static_cast<double>(disk.size());
    std::printf("images-%s read_percent=%.2f  (%lld bytes of one image in %lld reads; listing %ld bytes)\n", name,
                percent, bytes, calls, length);
    if (format == 'S') {
      holdToTarget("images-short-warm ratio_floor", median(warm.toFloor), '<', 1.3);
      holdToTarget("images-short read_percent", bytes < 0 ? 100.0 : percent, '<', 3);
    }
    std::fflush(stdout);
  }
  std::printf("images  (targets: Short ratio_floor <= 1.3, Short read_percent under 3)\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: collection_bench PATH_OF_MUSDIR [ROUNDS]\n");
    return 2;
  }
  try {
    const std::string musdir = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string floor = ownDirectory() + "collection_floor";
    const std::string peak = ownDirectory() + "musdir_peak";
    TempDir dir;
    const std::vector<std::string> archives = makeCollection(dir.path);
    const unsigned cpus = processors();

    const std::vector<std::string> run = {musdir, "-s", dir.path};
    const std::vector<std::string> yardstick = {floor, dir.path, std::to_string(cpus), std::to_string(SHORT_LISTING)};
    const std::vector<std::string> loop = {"bash", "-c", LOOP, "loop", dir.path, musdir};
    const std::vector<std::string> cat = {"find", dir.path, "-type", "f", "-exec", "cat", "{}", "+"};

    // Each way writes every listing; the loop's and the program's are the same bytes.
    for (const auto* argvOf : {&run, &loop}) {
      removeListings(archives);
      if (timed(*argvOf) < 0 || !listingsWritten(archives))
        throw std::runtime_error((*argvOf)[0] + " did not write every listing");
    }

    // The loop takes seconds a round: it runs in the first two rounds of each kind only.
    Times warm, cold;
    const int coldRounds = std::max(2, rounds / 2);
    for (int r = 0; r < rounds + coldRounds; ++r) {
      const bool isCold = r >= rounds;
      Times& t = isCold ? cold : warm;
      const bool withLoop = (isCold ? r - rounds : r) < 2;
      const auto measure = [&](const std::vector<std::string>& argvOf) {
        if (isCold) dropFromCache(archives);
        const double seconds = timed(argvOf);
        if (seconds < 0) throw std::runtime_error(argvOf[0] + " failed");
        return seconds;
      };
      const double m = measure(run);
      const double f = measure(yardstick);
      const double c = measure(cat);
      t.musdir.push_back(m);
      t.floor.push_back(f);
      t.cat.push_back(c);
      t.toFloor.push_back(m / f);
      if (withLoop) {
        const double l = measure(loop);
        t.loop.push_back(l);
        t.toLoop.push_back(l / m);
      }
    }

    // The peak resident memory of a run with 16 jobs, through the lean launcher.
    long rssKib = -1;
    if (FILE* out = ::popen(("'" + peak + "' '" + musdir + "' -s -j 16 '" + dir.path + "'").c_str(), "r")) {
      if (std::fscanf(out, "%ld", &rssKib) != 1) rssKib = -1;
      ::pclose(out);
    }

    std::printf("collection: %d archives of shape d in %d folders, %u processors, %d warm and %d cold rounds\n",
                FOLDERS * PER_FOLDER, FOLDERS, cpus, rounds, coldRounds);
    for (const auto& [label, t] : {std::pair<const char*, const Times&>{"warm", warm}, {"cold", cold}}) {
      std::printf(
          "collection-%s ratio_loop=%.1f ratio_floor=%.2f musdir_ms=%.1f floor_ms=%.1f loop_ms=%.0f cat_ms=%.1f\n",
          label, median(t.toLoop), median(t.toFloor), 1000 * median(t.musdir), 1000 * median(t.floor),
          1000 * median(t.loop), 1000 * median(t.cat));
    }
    std::printf("collection rss_kib_j16=%ld  (targets: ratio_loop >= 20, ratio_floor <= 1.5, rss under 32,768 KiB)\n",
                rssKib);
    holdToTarget("collection-warm ratio_loop", median(warm.toLoop), '>', 20);
    holdToTarget("collection-warm ratio_floor", median(warm.toFloor), '<', 1.5);
    holdToTarget("collection rss_kib_j16", static_cast<double>(rssKib < 0 ? 1L << 30 : rssKib), '<', 32767);
    std::fflush(stdout);
    indexOfCollection(musdir, dir.path, archives, rounds);
    const std::string image = argc > 3 ? argv[3] : "";
    if (image.empty() || fileSize(image) < 0)
      std::printf("images: no disk image at '%s': skipped\n", image.c_str());
    else
      imageCollection(musdir, image, rounds, cpus);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "collection_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
