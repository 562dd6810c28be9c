// Gathering the archives of the command line's paths into jobs, and refusing two jobs
// that would give one listing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command_line/options.h"
#include "platform/host.h"

// One job of the run: an archive, as the paths give it, and where its listing goes.
struct ArchiveJob {
  std::string path;  // as the command line names it, for the messages
  // For a file or folder the walk of a folder found: that folder as the command line
  // names it, and the path below it, so that the job opens what the walk saw, part by
  // part, whatever the length of the path; `top` empty for a path opened as named.
  std::string top;
  std::string walked;
  // The archive's file as gathered (none for standard input, a folder of loose songs or a
  // job that failed as it was gathered).
  std::optional<FileIdentity> archive;
  // The folder the walk found it in, as the walk opened it: the folder of its listing
  // when no output folder is given.
  std::optional<FileIdentity> walkedFolder;
  bool standardInput = false;
  ArchiveKind kind = ArchiveKind::LNX;
  // Where the listing goes: a file `entry` in `folder`, or standard output when toStdout.
  bool toStdout = false;
  std::string folder;
  std::string entry;
  // With -o: the folder's path below the output folder, "" for the output folder itself;
  // the job makes the folders on its way that are not there yet.
  std::string below;
  std::string failure;  // why it fails before it is opened, when it does
  // For the kind Folder, a folder of loose songs rather than an archive: `path` is the
  // folder, and `names` its regular files as the walk found them.
  std::vector<std::string> names;
};

// The jobs of every path, in the order they are taken: the paths' order, a folder's
// archives in the byte order of their paths. A later job whose listing path an earlier
// one has fails. May throw std::bad_alloc.
std::vector<ArchiveJob> gatherJobs(const CommandLine& line);

// The listing's path as -v shows it.
std::string listingPathOf(const ArchiveJob& job);
