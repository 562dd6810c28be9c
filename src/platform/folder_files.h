// The files of one folder of loose songs, looked up through the folder's descriptor, so
// that every name is found in the folder that was walked whatever its path comes to name
// meanwhile. A link is never followed: a folder's songs are its own regular files.
#pragma once

#include <cstdint>
#include <string>

struct FolderFileStatus {
  int err = 0;           // why the status could not be taken, else 0
  bool regular = false;  // a regular file, not a link to one
  std::uint64_t size = 0;
};

// Opens the folder to look its files up in; -1 with errno set when it cannot be.
int openFolder(const std::string& path);
// The file's status, in one call, without following a link.
FolderFileStatus fileStatusIn(int folderFd, const std::string& name);
// Opens a file of the folder for reading, no link followed, never blocking; -1 with
// errno set.
int openFileIn(int folderFd, const std::string& name);
// The folder's own name: the last part of the path, or for a path that ends in "." or
// ".." (or names the root) the last part of the folder it resolves to; "" when even that
// cannot be had.
std::string folderOwnName(const std::string& path);
