// Refusals and faults of the file system through the built program: each run reports its
// failure number, exits with status 0 and leaves the folder exactly as it found it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/process.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

namespace fs = std::filesystem;

// Every entry below the folder: its kind and its bytes (a link's target, not what it
// points to).
std::map<std::string, std::string> snapshot(const TempDir& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path)) {
    const std::string name = fs::relative(entry.path(), dir.path).string();
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status))
      entries[name] = "link to " + fs::read_symlink(entry.path()).string();
    else if (fs::is_directory(status))
      entries[name] = "directory";
    else
      entries[name] = "file " + textOf(readFileBytes(entry.path().string()));
  }
  return entries;
}

Bytes songsArchive() {
  return lnxArchive({fileOf("TUNE.MUS", songData({"TUNE"}, 600)), patternFile("TUNE.STR", 300),
                     fileOf("ZAP.MUS", songData({"ZAP"}, 200))});
}

struct FaultCase {
  std::string what;
  std::function<void(const TempDir&)> prepare;
  std::string typed;  // the name line and the format key
  int failure;
  bool fewFiles = false;  // started with only descriptors 0 to 3 allowed
};

// A script that starts musdir with descriptors 0 to 3 allowed; whatever the test runner
// left open below 10 is closed first, so that descriptor 3 is free for the archive.
std::string fewFilesWrapper(const TempDir& dir) {
  const std::string path = dir.file("musdir-4-files");
  writeFileBytes(path, bytesOf("#!/bin/sh\nexec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-\nulimit -n 4\nexec '" +
                               musdirBinary() + "'\n"));
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(FileFaults, EachRefusalGivesItsNumberAndChangesNothing) {
  TempDir scripts;
  const std::string wrapper = fewFilesWrapper(scripts);
  auto withSongs = [](const TempDir& d) { writeFileBytes(d.file("SONGS.LNX"), songsArchive()); };
  // clang-format off
  const std::vector<FaultCase> cases = {
      {"the listing's name taken by a directory",
       [&](const TempDir& d) {
         withSongs(d);
         fs::create_directory(d.file("SONGS.LS"));
       },
       "SONGS.LNX\rS", 75},
      {"the archive's name taken by a directory",
       [](const TempDir& d) { fs::create_directory(d.file("SONGS.LNX")); }, "SONGS.LNX\rS", 75},
      {"a directory part missing", [](const TempDir&) {}, "X\\S.LNX\rS", 76},
      {"a directory part missing below an existing one",
       [](const TempDir& d) { fs::create_directory(d.file("A")); }, "A\\X\\S.LNX\rS", 76},
      {"a file where a directory should be", [](const TempDir& d) { writeFileBytes(d.file("X"), bytesOf("x")); },
       "X\\S.LNX\rS", 76},
      // With descriptors 0 to 3 allowed, the archive takes the last one and the listing
      // finds none: too many open files.
      {"no descriptor left for a new listing", withSongs, "SONGS.LNX\rS", 67, true},
      {"no descriptor left for an old listing",
       [&](const TempDir& d) {
         withSongs(d);
         writeFileBytes(d.file("SONGS.LS"), bytesOf("the old listing"));
       },
       "SONGS.LNX\rS", 67, true},
  };
  // clang-format on
  for (const FaultCase& c : cases) {
    TempDir dir;
    c.prepare(dir);
    const auto before = snapshot(dir);
    const Bytes input = bytesOf(c.typed);
    ProcessResult run = c.fewFiles ? runProgramIn(dir.path, input, wrapper) : runMusdir(dir.path, input);
    EXPECT_EQ(run.exitStatus, 0) << c.what << "\n" << run.output;
    EXPECT_NE(run.output.find("Error " + std::to_string(c.failure) + " occurred in module MUSDIR   at address "),
              std::string::npos)
        << c.what << "\n"
        << run.output;
    EXPECT_EQ(snapshot(dir), before) << c.what;
  }
}

}  // namespace
