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

namespace {

[[noreturn]] void fail(Failure failure, CallSite at) { raiseFailure(failure, at.file, at.line); }

bool isSeparator(Byte b) { return b == '\\' || b == '/'; }

// Characters that DOS refuses in a name; the colon is judged by its place.
bool isForbidden(Byte b) {
  if (b < 0x20) return true;
  switch (b) {
    case '*': case '?':
    case '"': case '+': case ',': case ';': case '<': case '=': case '>': case '[': case ']': case '|':
      return true;
    default:
      return false;
  }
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

std::string joined(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The name under which `part` exists in dir: itself when it exists as typed, else the
// first name in byte order that differs from it only in case, else "" for none. A folder
// that has to be searched but cannot be read is a failure, not a folder without the name.
std::string foundName(const std::string& dir, const std::string& part, FileRole role, CallSite at) {
  struct stat status;
  if (::lstat(joined(dir, part).c_str(), &status) == 0) return part;
  if (errno != ENOENT) fail(openFailure(errno, role, false), at);
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) fail(openFailure(errno, role, false), at);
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
  if (err != 0) fail(openFailure(err, role, false), at);
  return best;
}

int openRetrying(const std::string& path, int flags) {
  for (;;) {
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Takes a freshly opened file: only regular files and character devices (the null
// device, a terminal) are files to DOS; a directory or a pipe of that name is refused.
// The open was non-blocking so that a pipe without a partner cannot hang it; reads and
// writes block as usual.
int acceptOpened(int fd, FileRole role, CallSite at, struct stat& status) {
  if (::fstat(fd, &status) != 0) {
    int err = errno;
    closeQuietly(fd);
    fail(openFailure(err, role, false), at);
  }
  if (!S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode)) {
    closeQuietly(fd);
    fail(Failure::ACCESS_REFUSED, at);
  }
  // Opened with no status flag but O_NONBLOCK: clearing them all clears just that one,
  // without asking for them first.
  if (::fcntl(fd, F_SETFL, 0) != 0) {
    int err = errno;
    closeQuietly(fd);
    fail(openFailure(err, role, false), at);
  }
  return fd;
}

int acceptOpened(int fd, FileRole role, CallSite at) {
  struct stat status;
  return acceptOpened(fd, role, at, status);
}

int openAtRetrying(int dirFd, const std::string& name, int flags) {
  for (;;) {
    int fd = ::openat(dirFd, name.c_str(), flags, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// The listing is opened without following a symlink of its name and without emptying it.
constexpr int LISTING_FLAGS = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;

bool isSameFile(const struct stat& status, int fd) {
  struct stat other;
  return fd >= 0 && ::fstat(fd, &other) == 0 && other.st_dev == status.st_dev && other.st_ino == status.st_ino;
}

// A name in the listing's folder for the new file on its way to the entry's place.
std::string passingName(const std::string& entry, unsigned attempt) {
  return "." + entry + ".new" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
}

// A new file in the listing's folder that is to take the entry's place. Where the file
// system allows, it has no name until then, so that a run that dies leaves nothing.
int openReplacement(ListingPlace& place, CallSite at) {
  place.replacing = true;
  int fd = openAtRetrying(place.folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC);
  if (fd >= 0) return fd;
  if (errno != EOPNOTSUPP && errno != EISDIR) fail(openFailure(errno, FileRole::Listing, true), at);
  for (unsigned attempt = 0;; ++attempt) {
    const std::string name = passingName(place.entry, attempt);
    fd = openAtRetrying(place.folderFd, name, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_CREAT | O_EXCL);
    if (fd >= 0) {
      place.tempEntry = name;
      return fd;
    }
    if (errno != EEXIST || attempt >= 100) fail(openFailure(errno, FileRole::Listing, true), at);
  }
}

// The listing's entry opened for writing, or a new file that will replace it.
int openListingEntry(ListingPlace& place, int archiveFd, CallSite at) {
  for (int attempt = 0;; ++attempt) {
    int fd = openAtRetrying(place.folderFd, place.entry, LISTING_FLAGS);
    if (fd >= 0) {
      struct stat status;
      fd = acceptOpened(fd, FileRole::Listing, at, status);
      // Writing here would change what another name shows, the archive's among them.
      if (S_ISREG(status.st_mode) && (status.st_nlink > 1 || isSameFile(status, archiveFd))) {
        closeQuietly(fd);
        return openReplacement(place, at);
      }
      place.emptying = S_ISREG(status.st_mode);
      return fd;
    }
    if (errno == ELOOP) return openReplacement(place, at);  // a symlink, never followed
    if (errno != ENOENT) fail(openFailure(errno, FileRole::Listing, false), at);
    // O_EXCL: neither a file that appeared meanwhile nor a dangling symlink is opened.
    fd = openAtRetrying(place.folderFd, place.entry, LISTING_FLAGS | O_CREAT | O_EXCL);
    if (fd >= 0) return acceptOpened(fd, FileRole::Listing, at);
    if (errno != EEXIST || attempt >= 3) fail(openFailure(errno, FileRole::Listing, true), at);
  }
}

// Gives the new file a name in the folder: without a name of its own yet, it is linked
// through its descriptor.
std::string linkedName(ListingPlace& place, int fd, CallSite at) {
  const std::string viaProc = "/proc/self/fd/" + std::to_string(fd);
  for (unsigned attempt = 0;; ++attempt) {
    const std::string name = passingName(place.entry, attempt);
    int done = ::linkat(fd, "", place.folderFd, name.c_str(), AT_EMPTY_PATH);
    if (done != 0 && (errno == ENOENT || errno == EPERM))
      done = ::linkat(AT_FDCWD, viaProc.c_str(), place.folderFd, name.c_str(), AT_SYMLINK_FOLLOW);
    if (done == 0) return name;
    if (errno != EEXIST || attempt >= 100) fail(writeFailure(errno), at);
  }
}

}  // namespace

void checkDosName(const Bytes& dosName, const char* file, unsigned line) {
  CallSite at{file, line};
  if (dosName.empty()) fail(Failure::BAD_NAME, at);
  // A second dot counts within one part of the path: ..\X.ARK is fine, A.LNX.ARK is not.
  // The drive letter and its colon belong to no part: C:..\X.ARK is fine too.
  bool hasDrive = dosName.size() >= 2 && dosName[1] == ':' && !isSeparator(dosName[0]);
  int dotsInPart = 0;
  std::size_t partStart = hasDrive ? 2 : 0;
  for (std::size_t i = 0; i <= dosName.size(); ++i) {
    if (i == dosName.size() || isSeparator(dosName[i])) {
      std::string_view part(reinterpret_cast<const char*>(dosName.data()) + partStart, i - partStart);
      if (dotsInPart > 1 && !isDotPart(part)) fail(Failure::BAD_NAME, at);
      dotsInPart = 0;
      partStart = i + 1;
      continue;
    }
    Byte b = dosName[i];
    if (isForbidden(b) || (b == ':' && !(i == 1 && hasDrive))) fail(Failure::BAD_NAME, at);
    if (b == '.' && i >= partStart) ++dotsInPart;
  }
  // This host has no drives. DOS answers an absent drive with "path not found" when a
  // directory path follows the colon, and with "drive does not exist" otherwise.
  if (hasDrive) fail(dosName.size() > 2 && isSeparator(dosName[2]) ? Failure::PATH_NOT_FOUND : Failure::NO_DRIVE, at);
}

HostName resolveDosName(const Bytes& dosName, FileRole role, const std::string& baseDir, const char* file,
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
    if (part.empty()) fail(Failure::PATH_NOT_FOUND, at);
    std::string name = isDotPart(part) ? part : foundName(dir, part, role, at);
    if (name.empty()) fail(Failure::PATH_NOT_FOUND, at);
    dir = joined(dir, name);
    struct stat status;
    if (::stat(dir.c_str(), &status) != 0) fail(openFailure(errno, role, false), at);
    if (!S_ISDIR(status.st_mode)) fail(Failure::PATH_NOT_FOUND, at);
  }

  const std::string& last = parts.back();
  if (last.empty()) fail(Failure::BAD_NAME, at);
  std::string name = isDotPart(last) ? last : foundName(dir, last, role, at);
  bool exists = !name.empty();
  if (!exists) name = last;
  return {joined(dir, name), dir, name, exists};
}

int openArchive(const Bytes& dosName, const std::string& baseDir, const char* file, unsigned line) {
  CallSite at{file, line};
  HostName host = resolveDosName(dosName, FileRole::Archive, baseDir, file, line);
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // A missing archive is created empty and read as such; O_EXCL keeps the creation from
  // truncating a file that appeared in the meantime.
  int fd = openRetrying(host.path, host.exists ? flags : flags | O_CREAT | O_EXCL);
  if (fd < 0) fail(openFailure(errno, FileRole::Archive, !host.exists), at);
  return acceptOpened(fd, FileRole::Archive, at);
}

OpenedListing openListing(const Bytes& dosName, int archiveFd, const std::string& baseDir, const char* file,
                          unsigned line) {
  CallSite at{file, line};
  HostName host = resolveDosName(dosName, FileRole::Listing, baseDir, file, line);
  OpenedListing opened;
  ListingPlace& place = opened.place;
  place.entry = host.entry;
  place.folderFd = ::open(host.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (place.folderFd < 0) fail(openFailure(errno, FileRole::Listing, !host.exists), at);
  try {
    opened.fd = openListingEntry(place, archiveFd, at);
  } catch (const RunFailure&) {
    releaseListingPlace(place);
    throw;
  }
  if (!place.replacing) {
    closeQuietly(place.folderFd);
    place.folderFd = -1;
  }
  return opened;
}

void takeListingPlace(ListingPlace& place, int fd, const char* file, unsigned line) {
  CallSite at{file, line};
  if (place.emptying) {
    place.emptying = false;
    struct stat status;
    if (::fstat(fd, &status) != 0) fail(writeFailure(errno), at);
    // An empty file stays as it is: emptying costs the file system work even then.
    while (status.st_size > 0 && ::ftruncate(fd, 0) != 0)
      if (errno != EINTR) fail(writeFailure(errno), at);
  }
  if (place.replacing) {
    place.replacing = false;
    if (place.tempEntry.empty()) place.tempEntry = linkedName(place, fd, at);
    if (::renameat(place.folderFd, place.tempEntry.c_str(), place.folderFd, place.entry.c_str()) != 0)
      fail(writeFailure(errno), at);
    place.tempEntry.clear();
    releaseListingPlace(place);
  }
}

void releaseListingPlace(ListingPlace& place) {
  if (place.folderFd >= 0 && !place.tempEntry.empty()) ::unlinkat(place.folderFd, place.tempEntry.c_str(), 0);
  closeQuietly(place.folderFd);
  place = ListingPlace{};
}
