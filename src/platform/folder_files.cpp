#include "platform/folder_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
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

int openFileIn(int folderFd, const std::string& name) {
  // Its status was taken when the folder was read, and is not taken again: a file that has
  // become something else since then fails at its read. Never blocking, also on a fifo
  // that took the name meanwhile; a regular file reads the same either way.
  return openAtRetrying(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
}

std::string folderOwnName(const std::string& path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const std::size_t slash = trimmed.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  if (!last.empty() && last != "." && last != "..") return std::string(last);
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return "";
  const std::string_view full = resolved;
  return std::string(full.substr(full.rfind('/') + 1));
}
