// Folders of loose songs from the command line: 50,000 generated songs with companions in
// 1,000 folders, `musdir -s ROOT` and `musdir -l ROOT` against the folder floor
// (folder_floor: with the same number of threads, each folder listed, each file's status
// taken, each song's first 4 KiB read in Long, and a listing of the same length put in
// place the same way). Warm rounds, the runs interleaved; the figures are medians of the
// per-round ratios of wall time, with the peak resident memory of each format's run. Not
// a test.
//
// Usage: folder_bench PATH_OF_MUSDIR [ROUNDS]
// folder_floor and musdir_peak are looked for beside this program.
#include <algorithm>
#include <cerrno>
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
#include "support/temp_dir.h"

extern char** environ;

namespace {

constexpr int FOLDERS = 1000;
constexpr int SONGS = 50;  // a folder

// Every folder alike, so that every listing has one length: songs of 1,500 to 5,500
// bytes, half with a .STR, a fifth with a .WDS, a tenth with a .PIC, and a text file.
std::vector<std::string> makeCollection(const std::string& root) {
  std::vector<std::string> folders;
  std::vector<Bytes> songs;
  for (int k = 0; k < SONGS; ++k) songs.push_back(songOf(k, 1500 + static_cast<std::size_t>(k * 83 % 4000)));
  const Bytes companion(600, 0x20);
  for (int f = 0; f < FOLDERS; ++f) {
    const std::string folder = root + numbered("/Composer_%04d", f);
    if (::mkdir(folder.c_str(), 0755) != 0) throw std::runtime_error("mkdir failed");
    folders.push_back(folder);
    for (int k = 0; k < SONGS; ++k) {
      const std::string base = folder + numbered("/Song_%02d", k);
      writeFileBytes(base + ".mus", songs[static_cast<std::size_t>(k)]);
      if (k % 2 == 0) writeFileBytes(base + ".STR", companion);
      if (k % 5 == 0) writeFileBytes(base + ".wds", companion);
      if (k % 10 == 0) writeFileBytes(base + ".pic", companion);
    }
    writeFileBytes(folder + "/notes.txt", companion);
  }
  return folders;
}

// The length of the listing the run wrote into every folder, or -1 when one is missing or
// of another length.
long listingLength(const std::vector<std::string>& folders, const char* letters) {
  long length = -1;
  for (const std::string& folder : folders) {
    struct stat status {};
    if (::stat((folder + folder.substr(folder.rfind('/')) + letters).c_str(), &status) != 0) return -1;
    if (length >= 0 && status.st_size != length) return -1;
    length = status.st_size;
  }
  return length;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: folder_bench PATH_OF_MUSDIR [ROUNDS]\n");
    return 2;
  }
  try {
    const std::string musdir = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string floor = ownDirectory() + "folder_floor";
    const std::string peak = ownDirectory() + "musdir_peak";
    TempDir dir;
    const std::vector<std::string> folders = makeCollection(dir.path);
    const unsigned cpus = processors();
    std::printf("folders: %d loose songs with companions in %d folders, %u processors, %d warm rounds\n",
                FOLDERS * SONGS, FOLDERS, cpus, rounds);
    for (const char* format : {"short", "long"}) {
      const bool isLong = format[0] == 'l';
      const std::vector<std::string> run = {musdir, isLong ? "-l" : "-s", dir.path};
      if (timed(run) < 0) throw std::runtime_error("musdir failed");
      const long length = listingLength(folders, isLong ? ".FL" : ".FS");
      if (length < 0) throw std::runtime_error("musdir did not write every listing");
      const std::vector<std::string> yardstick = {floor, dir.path, std::to_string(cpus), std::to_string(length),
                                                  format};
      std::vector<double> musdirTimes, floorTimes, ratios;
      for (int r = 0; r < rounds; ++r) {
        const double m = timed(run);
        const double f = timed(yardstick);
        if (m < 0 || f < 0) throw std::runtime_error("a run failed");
        musdirTimes.push_back(m);
        floorTimes.push_back(f);
        ratios.push_back(m / f);
      }
      long rssKib = -1;
      if (FILE* out = ::popen(("'" + peak + "' '" + musdir + "' " + run[1] + " '" + dir.path + "'").c_str(), "r")) {
        if (std::fscanf(out, "%ld", &rssKib) != 1) rssKib = -1;
        ::pclose(out);
      }
      std::printf("folders-%s ratio_floor=%.2f musdir_ms=%.1f floor_ms=%.1f rss_kib=%ld listing_bytes=%ld\n", format,
                  median(ratios), 1000 * median(musdirTimes), 1000 * median(floorTimes), rssKib, length);
      holdToTarget(std::string("folders-") + format + " ratio_floor", median(ratios), '<', 1.3);
      holdToTarget(std::string("folders-") + format + " rss_kib", static_cast<double>(rssKib < 0 ? 1L << 30 : rssKib),
                   '<', 65535);
    }
    std::printf("folders  (targets: ratio_floor <= 1.3, rss under 65,536 KiB)\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "folder_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
