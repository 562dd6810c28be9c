// What the host tells of its files and of itself, for the command line: what a path names,
// the one join of a folder's path and a name, and the processors the process may run on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

// A file as the file system knows it, whatever name reaches it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool folder = false;
};

// What `path` names, symlinks followed: 0, or the errno of the refusal.
int identityOf(const std::string& path, FileIdentity& identity);
// What the name `entry` in the folder at `folder` is, a symlink not followed: 0, or the
// errno of the refusal.
int identityOfEntry(const std::string& folder, const std::string& entry, FileIdentity& identity);
// What an open descriptor is: 0, or the errno of the refusal.
int identityOfOpen(int fd, FileIdentity& identity);
constexpr bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// The path of `name` in the folder `folder`, with one slash between them.
std::string pathIn(const std::string& folder, const std::string& name);

// Makes each folder of the path `below` (parts parted by slashes) in `base` that is not
// there yet, as mkdir -p does; another process or thread making one meanwhile is no fault.
// 0, or the errno of the refusal, and in `failed` the folder refused.
int makeFoldersBelow(const std::string& base, const std::string& below, std::string& failed);

// How many processors the process may run on (its affinity), at least 1.
unsigned processorsToRunOn();
// Whether a file of `size` bytes has reached the process's limit of a file's size
// (RLIMIT_FSIZE, `ulimit -f`), which a memory file is held to too.
bool atFileSizeLimit(std::uint64_t size);
// How many more descriptors the process may open now: its limit of open files less those
// open; SIZE_MAX where neither can be known.
std::size_t descriptorsToOpen();
