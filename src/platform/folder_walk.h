// A folder's tree of files, as the host has it: every regular file below a folder, the
// links passed over (or, when asked, followed), and the folders that could not be read.
// Each folder is opened through its parent's descriptor, so that the walk reaches any
// depth whatever the length of the paths, and a folder below the top that has become a
// link meanwhile is never followed into.
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"

// A folder the walk reached, with its regular files; or a folder that could not be read,
// or a link back to a folder above it. Files are held by name, not by path, so that a
// tree of a hundred thousand files costs the walk little more than its names, and the
// names go on whole to whatever takes the folder.
struct WalkedFolder {
  std::string path;   // the folder's path as given, then the names below it
  std::string below;  // the same below the folder given: its parts joined by slashes
  FileIdentity identity;
  // 0, or why the folder could not be opened or read (the files read before a fault of
  // the reading are still given).
  int err = 0;
  // For a link that leads back to a folder above it (only when links are followed): that
  // folder's path, which the walk has walked already; err is then ELOOP and `path` the
  // link's.
  std::string loopTo;
  // Its regular files: their names there, and what each is (identities[i] is names[i]'s;
  // a file's device is its folder's, unless a link that was followed led to it).
  std::vector<std::string> names;
  std::vector<FileIdentity> identities;
};

// Every folder from the folder given down, each with its regular files, in no particular
// order. A symlink, to a file or a folder, is passed over, unless followLinks: then it is
// taken as what it leads to, and a link to a folder above it is an entry of its own,
// reported once, its folder walked once. Anything that is neither a regular file nor a
// folder is passed over. A folder that cannot be opened or read is given with its errno;
// the rest of the tree is still walked.
std::vector<WalkedFolder> walkFolder(const std::string& path, bool followLinks = false);

// Opens the folder `below` (parts joined by slashes, "" for the top itself) below the
// folder `top`, as the walk reached it: the top as its path names it, then each part
// through the one before it, never following a link unless followLinks. -1 with errno set
// (ELOOP for a part that has become a link).
int openFolderBelow(const std::string& top, const std::string& below, bool followLinks);
