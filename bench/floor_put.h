// What both collection floors do to put a listing in place, the way the program does:
// a nameless new file in the folder, its bytes written, linked under a temporary name and
// renamed onto the listing's name.
#pragma once

#include <cstddef>
#include <fcntl.h>
#include <cstdio>
#include <string>
#include <unistd.h>

inline bool putListingAsTheProgramDoes(int folderFd, const std::string& entry, const void* bytes, std::size_t n) {
  const int fd = ::openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  bool done = fd >= 0 && ::write(fd, bytes, n) == static_cast<ssize_t>(n);
  const std::string temporary = "." + entry + ".floor";
  const std::string viaProc = "/proc/self/fd/" + std::to_string(fd);
  done = done && ::linkat(AT_FDCWD, viaProc.c_str(), folderFd, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0;
  done = done && ::renameat(folderFd, temporary.c_str(), folderFd, entry.c_str()) == 0;
  if (fd >= 0) ::close(fd);
  return done;
}
