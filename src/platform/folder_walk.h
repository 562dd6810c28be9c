// A folder's tree of files, as the host has it: every regular file below a folder, the
// links passed over, and the folders that could not be read.
#pragma once

#include <string>
#include <vector>

struct FolderItem {
  std::string path;  // the folder's path as given, then the names below it
  int err = 0;       // 0 for a regular file; else why the folder of that path could not be read
};

// Every regular file in the folder and in the folders below it, in no particular order.
// A symlink, to a file or a folder, is passed over; so is anything that is neither a
// regular file nor a folder. A folder that cannot be opened or read is an item with its
// errno; the rest of the tree is still walked.
std::vector<FolderItem> walkFolder(const std::string& path);
