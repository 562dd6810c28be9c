#include "platform/files.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/ends.h"
#include "platform/host.h"

namespace {

bool isSeparator(Byte b) { return b == '\\' || b == '/'; }

// Characters that DOS refuses in a name; the colon is judged by its place.
bool isForbidden(Byte b) {
  if (b < 0x20) return true;
  // clang-format off
  switch (b) {
    case '*': case '?':
    case '"': case '+': case ',': case ';': case '<': case '=': case '>': case '[': case ']': case '|':
      return true;
    default:
      return false;
  }
  // clang-format on
}

bool isDotPart(std::string_view part) { return part == "." || part == ".."; }

// DOS uppercases only a to z, so only those letters are matched without regard to case.
Byte folded(Byte b) { return b >= 'a' && b <= 'z' ? static_cast<Byte>(b - 0x20) : b; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (folded(static_cast<Byte>(a[i])) != folded(static_cast<Byte>(b[i]))) return false;
  return true;
}

// The name under which `part` exists in dir: itself when it exists as typed, else the
// first name in byte order that differs from it only in case, else "" for none. A folder
// that has to be searched but cannot be read is a failure, not a folder without the name.
std::string foundName(const std::string& dir, const std::string& part, FileRole role, CallSite at) {
  struct stat status;
  if (::lstat(pathIn(dir, part).c_str(), &status) == 0) return part;
  if (errno != ENOENT) raiseFailure(openFailure(errno, role, false), at);
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) raiseFailure(openFailure(errno, role, false), at);
  std::string best;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (!entry) break;
    std::string_view name = entry->d_name;
    if (sameIgnoringCase(name, part) && (best.empty() || name < best)) best = name;
  }
  const int err = errno;
  ::closedir(listing);
  if (err != 0) raiseFailure(openFailure(err, role, false), at);
  return best;
}

}  // namespace

void checkDosName(std::span<const Byte> dosName, const char* file, unsigned line) {
  CallSite at{file, line};
  if (dosName.empty()) raiseFailure(Failure::BAD_NAME, at);
  // A second dot counts within one part of the path: ..\X.ARK is fine, A.LNX.ARK is not.
  // The drive letter and its colon belong to no part: C:..\X.ARK is fine too.
  bool hasDrive = dosName.size() >= 2 && dosName[1] == ':' && !isSeparator(dosName[0]);
  int dotsInPart = 0;
  std::size_t partStart = hasDrive ? 2 : 0;
  for (std::size_t i = 0; i <= dosName.size(); ++i) {
    if (i == dosName.size() || isSeparator(dosName[i])) {
      std::string_view part(reinterpret_cast<const char*>(dosName.data()) + partStart, i - partStart);
      if (dotsInPart > 1 && !isDotPart(part)) raiseFailure(Failure::BAD_NAME, at);
      dotsInPart = 0;
      partStart = i + 1;
      continue;
    }
    Byte b = dosName[i];
    if (isForbidden(b) || (b == ':' && !(i == 1 && hasDrive))) raiseFailure(Failure::BAD_NAME, at);
    if (b == '.' && i >= partStart) ++dotsInPart;
  }
  // This host has no drives. DOS answers an absent drive with "path not found" when a
  // directory path follows the colon, and with "drive does not exist" otherwise.
  if (hasDrive)
    raiseFailure(dosName.size() > 2 && isSeparator(dosName[2]) ? Failure::PATH_NOT_FOUND : Failure::NO_DRIVE, at);
}

HostName resolveDosName(std::span<const Byte> dosName, FileRole role, const std::string& baseDir, const char* file,
                        unsigned line) {
  CallSite at{file, line};
  checkDosName(dosName, file, line);

  std::vector<std::string> parts(1);
  for (Byte b : dosName) {
    if (isSeparator(b))
      parts.emplace_back();
    else
      parts.back().push_back(static_cast<char>(b));
  }
  bool fromRoot = isSeparator(dosName.front());
  if (fromRoot) parts.erase(parts.begin());

  std::string dir = fromRoot ? "/" : baseDir;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.empty()) raiseFailure(Failure::PATH_NOT_FOUND, at);
    std::string name = isDotPart(part) ? part : foundName(dir, part, role, at);
    if (name.empty()) raiseFailure(Failure::PATH_NOT_FOUND, at);
    dir = pathIn(dir, name);
    struct stat status;
    if (::stat(dir.c_str(), &status) != 0) raiseFailure(openFailure(errno, role, false), at);
    if (!S_ISDIR(status.st_mode)) raiseFailure(Failure::PATH_NOT_FOUND, at);
  }

  const std::string& last = parts.back();
  if (last.empty()) raiseFailure(Failure::BAD_NAME, at);
  std::string name = isDotPart(last) ? last : foundName(dir, last, role, at);
  bool exists = !name.empty();
  if (!exists) name = last;
  return {pathIn(dir, name), dir, name, exists};
}

int openArchive(std::span<const Byte> dosName, const std::string& baseDir, const char* file, unsigned line) {
  CallSite at{file, line};
  HostName host = resolveDosName(dosName, FileRole::Archive, baseDir, file, line);
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // A missing archive is created empty and read as such; O_EXCL keeps the creation from
  // truncating a file that appeared in the meantime.
  int fd = openAtRetrying(AT_FDCWD, host.path.c_str(), host.exists ? flags : flags | O_CREAT | O_EXCL);
  if (fd < 0) raiseFailure(openFailure(errno, FileRole::Archive, !host.exists), at);
  struct stat status;
  return acceptOpened(fd, FileRole::Archive, status, file, line);
}

int acceptOpened(int fd, FileRole role, struct stat& status, const char* file, unsigned line) {
  CallSite at{file, line};
  if (::fstat(fd, &status) != 0) {
    int err = errno;
    closeQuietly(fd);
    raiseFailure(openFailure(err, role, false), at);
  }
  if (!S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode)) {
    closeQuietly(fd);
    raiseFailure(Failure::ACCESS_REFUSED, at);
  }
  // A fast path: every open here asks for no status flag but O_NONBLOCK, so clearing
  // them all clears just that one, without F_GETFL first (one system call fewer a file;
  // the slow twin reads the flags and sets them back without O_NONBLOCK).
  // OpenFiles.AnOpenedFileHasTheFlagsOfABlockingOpen holds the two equal.
  if (::fcntl(fd, F_SETFL, 0) != 0) {
    int err = errno;
    closeQuietly(fd);
    raiseFailure(openFailure(err, role, false), at);
  }
  return fd;
}
