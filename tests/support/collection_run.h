// Helpers for the command line's tests: the dialogue's listing of an archive as the
// yardstick, and small trees of archives.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archive/kinds.h"
#include "base/basics.h"
#include "support/archive_builder.h"
#include "support/process.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "support/text.h"

// What the dialogue made of an archive: its listing, or how it failed.
struct DialogueResult {
  std::optional<Bytes> listing;  // when the run ended normally
  std::string failure;           // else "Error 05", "Error in file"
};

// Runs the dialogue over `archive` (saved as A.LNX or A.ARK in a folder of its own) in
// the given format ('S' or 'L').
inline DialogueResult dialogueListing(const Bytes& archive, ArchiveKind kind, char format) {
  TempDir dir;
  const std::string name = kind == ArchiveKind::LNX ? "A.LNX" : "A.ARK";
  writeFileBytes(dir.file(name), archive);
  const ProcessResult run = runMusdir(dir.path, bytesOf(concat({name, "\r", std::string(1, format)})));
  DialogueResult result;
  const std::size_t error = run.output.find("Error ");
  if (run.output.find("Error in file") != std::string::npos)
    result.failure = "Error in file";
  else if (error != std::string::npos)
    result.failure = run.output.substr(error, 8);
  else
    result.listing =
        readFileBytes(dir.file(concat({"A.", kind == ArchiveKind::LNX ? "L" : "A", std::string(1, format)})));
  return result;
}

// A small archive of songs with companions and one file that is no song.
inline Bytes smallArchive(ArchiveKind kind, const std::string& title) {
  const std::vector<ArchiveFile> files = {
      fileOf("TUNE.MUS", songData({title, "BY THE TESTS"}, 600)),
      patternFile("TUNE.STR", 300),
      fileOf("OTHER.MUS", songData({"OTHER " + title}, 100)),
      patternFile("PLAYER", 900),
  };
  return kind == ArchiveKind::LNX ? lnxArchive(files) : arkArchive(files);
}

// The command-line run of `args` in `directory`.
inline SplitResult musdirIn(const std::string& directory, const std::vector<std::string>& args,
                            const Bytes& input = {}) {
  SplitRun run;
  run.args = args;
  run.input = input;
  return runMusdirSplit(directory, run);
}
