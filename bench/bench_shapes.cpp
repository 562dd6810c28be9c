/*
 * Builds song and small-disk contents in memory for the benches, and finds the running program's
 * own directory through Linux's /proc.
 */
#include "bench_shapes.h"

#include <climits>
#include <unistd.h>

#include "support/song_builder.h"

namespace {
constexpr std::size_t BLOCK = 254;
}  // namespace

Bytes songOf(int n, std::size_t size) {
  Bytes data = songData({"SONG " + std::to_string(n), "WORDS AND MUSIC BY THE BENCH", "(C) 1988", "", "ENJOY"}, size);
  data.resize(size, 0);
  return data;
}

std::vector<ArchiveFile> smallDiskFiles() {
  // Each size stops short of a block boundary, so every last block is partly filled: 25 * 254 -
  // 100 = 6250 bytes leave 154 in the 25th.
  return {
      // clang-format off
      fileOf("BALLAD.MUS", songOf(1, 25 * BLOCK - 100)), patternFile("BALLAD.STR", 8 * BLOCK - 30, 1),
      fileOf("MARCH.MUS", songOf(2, 25 * BLOCK - 10)),   patternFile("MARCH.WDS", 3 * BLOCK - 7, 2),
      fileOf("ZIGZAG.MUS", songOf(3, 25 * BLOCK - 200)), patternFile("PLAYER", 12 * BLOCK - 3, 3),
      // clang-format on
  };
}

std::string ownDirectory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "./";
  // readlink writes no terminating zero, so the length must come from n.
  std::string own(path, static_cast<std::size_t>(n));
  return own.substr(0, own.rfind('/') + 1);
}
