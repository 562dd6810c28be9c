// A folder's tree of files, as the host has it: every regular file below a folder, the
// links passed over (or, when asked, followed), and the folders that could not be read.
// Each folder is opened through its parent's descriptor, so that the walk reaches any
// depth whatever the length of the paths, and a folder below the top that has become a
// link meanwhile is never followed into.
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"

struct FolderItem {
  std::string path;   // the folder's path as given, then the names below it
  std::string below;  // the same below the folder given: its parts joined by slashes
  int err = 0;        // 0 for a regular file; else why the folder of that path could not be read
  // For a link that leads back to a folder above it (only when links are followed): that
  // folder's path, which the walk has walked already; err is then ELOOP.
  std::string loopTo;
  FileIdentity identity;  // a regular file's
};

// Every regular file in the folder and in the folders below it, in no particular order.
// A symlink, to a file or a folder, is passed over, unless followLinks: then it is taken
// as what it leads to, and a link to a folder above it is an item of its own, reported
// once, its folder walked once. Anything that is neither a regular file nor a folder is
// passed over. A folder that cannot be opened or read is an item with its errno; the rest
// of the tree is still walked.
std::vector<FolderItem> walkFolder(const std::string& path, bool followLinks = false);

// Opens the folder `below` (parts joined by slashes, "" for the top itself) below the
// folder `top`, as the walk reached it: the top as its path names it, then each part
// through the one before it, never following a link unless followLinks. -1 with errno set
// (ELOOP for a part that has become a link).
int openFolderBelow(const std::string& top, const std::string& below, bool followLinks);
