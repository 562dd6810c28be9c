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
// Opens a regular file of the folder for reading, no link followed (unless followLinks),
// never blocking on the open, blocking on its reads; -1 with errno set: ELOOP for a link,
// NOT_REGULAR for anything else that took the name since the walk (a fifo, a device, a
// folder), which is never read.
int openFileIn(int folderFd, const std::string& name, bool followLinks = false);
// Not an errno of the system's: a name that the walk found as a regular file is something
// else now.
constexpr int NOT_REGULAR = 0x7FFF0001;
// The words for a refused open of a file or folder the walk found: the system's, or for
// NOT_REGULAR and a link met where none is followed, what happened.
std::string refusalWords(int err);
// The folder's own name: the last part of the path, or for a path that ends in "." or
// ".." (or names the root) the last part of the folder it resolves to; "" when even that
// cannot be had.
std::string folderOwnName(const std::string& path);
