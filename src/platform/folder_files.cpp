/*
 * Looks up and opens the files of one folder by name through its descriptor, and puts refusals
 * into words. The descriptor from openFolder goes to fileStatusIn and openFileIn, and the caller
 * closes it, as it does one that openFileIn returns. Errors come back as numbers that refusalWords
 * can take.
 */
#include "platform/folder_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/io.h"

int openFolder(const std::string& path) {
  return openAtRetrying(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

FolderFileStatus fileStatusIn(int folderFd, const std::string& name) {
  FolderFileStatus result;
  struct stat status;
  if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    result.err = errno;
    return result;
  }
  result.regular = S_ISREG(status.st_mode);
  result.size = static_cast<std::uint64_t>(status.st_size);
  return result;
}

int openFileIn(int folderFd, const std::string& name, bool followLinks) {
  // Never blocking, also on a fifo that took the name meanwhile, which is then refused;
  // the regular file's reads block again as a plain open's do.
  const int fd = openAtRetrying(folderFd, name.c_str(),
                                O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0) return -1;
  struct stat status;
  // Judged on the open descriptor, not on the name, so the file checked is the file read.
  int err = ::fstat(fd, &status) != 0 ? errno : S_ISREG(status.st_mode) ? 0 : NOT_REGULAR;
  if (err == 0 && ::fcntl(fd, F_SETFL, 0) != 0) err = errno;
  if (err == 0) return fd;
  ::close(fd);
  // The close may set errno itself, so the saved error is put back after it.
  errno = err;
  return -1;
}

std::string refusalWords(int err) {
  if (err == NOT_REGULAR) return "no longer a regular file; not read";
  if (err == ELOOP) return "a symlink now; not followed";
  return std::strerror(err);
}

std::string folderOwnName(const std::string& path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  // "/a/b/" is trimmed to "/a/b" and gives "b"; "/" keeps its one slash, leaves an empty last part
  // and goes on to realpath.
  const std::size_t slash = trimmed.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  if (!last.empty() && last != "." && last != "..") return std::string(last);
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return "";
  const std::string_view full = resolved;
  return std::string(full.substr(full.rfind('/') + 1));
}
