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
#include "platform/signals.h"
#include "platform/temporaries.h"

namespace {

[[noreturn]] void fail(Failure failure, CallSite at) { raiseFailure(failure, at.file, at.line); }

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
// The open was non-blocking so that a pipe without a partner cannot hang it; here the
// descriptor becomes blocking again, so that its reads and writes wait as those of a
// plain open do.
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
  // A fast path: every open here asks for no status flag but O_NONBLOCK, so clearing
  // them all clears just that one, without F_GETFL first (one system call fewer a file;
  // the slow twin reads the flags and sets them back without O_NONBLOCK).
  // OpenFiles.AnOpenedFileHasTheFlagsOfABlockingOpen holds the two equal.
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

int openAtRetrying(int dirFd, const char* name, int flags, mode_t mode = 0666) {
  for (;;) {
    int fd = ::openat(dirFd, name, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// The old listing is opened without following a symlink of its name and without emptying
// it: to learn what it is, and that it may be written.
constexpr int OLD_LISTING_FLAGS = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;

bool isSameFile(const struct stat& status, int fd) {
  struct stat other;
  return fd >= 0 && ::fstat(fd, &other) == 0 && other.st_dev == status.st_dev && other.st_ino == status.st_ino;
}

// The temporary name of the new file in the listing's folder: the listing's name (or,
// where that leaves too little room, a fixed one), the process and the slot that notes it,
// which make it unique among this program's runs; a count past a name that something else
// holds. Noted before the file gets it. Raises 67 when no slot is free.
void notePassingName(ListingPlace& place, unsigned attempt, CallSite at) {
  if (place.temporary < 0) place.temporary = claimTemporary();
  if (place.temporary < 0) fail(Failure::CANNOT_CREATE, at);
  std::string name = "." + place.entry;
  if (name.size() + 40 > NAME_MAX) name = ".listing";
  name += ".new" + std::to_string(::getpid()) + "-" + std::to_string(place.temporary);
  if (attempt > 0) name += "." + std::to_string(attempt);
  if (!noteTemporary(place.temporary, place.folderFd, name.c_str())) fail(Failure::CANNOT_CREATE, at);
  place.temporaryName = std::move(name);
}

// The temporary name is gone (renamed or removed) or was never made.
void forgetPassingName(ListingPlace& place) {
  clearTemporary(place.temporary);
  place.temporary = -1;
  place.temporaryName.clear();
}

// Removes the temporary name, if there is one, and lets go of the folder.
void releasePlace(ListingPlace& place) {
  if (!place.temporaryName.empty()) ::unlinkat(place.folderFd, place.temporaryName.c_str(), 0);
  forgetPassingName(place);
  closeQuietly(place.folderFd);
  place = ListingPlace{};
}

// What an old listing gives the new file: its owner and group where this process may set
// them (the group alone where it may set only that), then its mode, which a change of
// owner may have cut.
void passOwnerAndMode(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    const int groupOnly = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    (void)groupOnly;
  }
  const int moded = ::fchmod(fd, old.st_mode & 07777);
  (void)moded;
}

// The new file in the listing's folder, nameless where the file system can make one, else
// under a temporary name. Returns -1 with errno set when the folder refuses it.
int openNewFile(ListingPlace& place, mode_t mode, CallSite at) {
  int fd = openAtRetrying(place.folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) {
    place.nameless = true;
    return fd;
  }
  // EISDIR: a kernel that does not know the flag and tried to open the folder itself.
  if (errno != EOPNOTSUPP && errno != EISDIR) return -1;
  // The temporary name stands as long as the listing is written: a fatal signal meanwhile
  // removes it.
  armFatalSignals();
  for (unsigned attempt = 0;; ++attempt) {
    notePassingName(place, attempt, at);
    fd = openAtRetrying(place.folderFd, place.temporaryName.c_str(),
                        O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_CREAT | O_EXCL, mode);
    if (fd >= 0) return fd;
    const int err = errno;
    forgetPassingName(place);  // the name is something else's
    if (err != EEXIST || attempt >= 100) {
      errno = err;
      return -1;
    }
  }
}

// Gives a nameless new file its temporary name through its descriptor; without the
// privilege that this needs, through the descriptor's name in /proc. Raises as a write
// would.
void linkPassingName(ListingPlace& place, int fd, CallSite at) {
  const std::string viaProc = "/proc/self/fd/" + std::to_string(fd);
  for (unsigned attempt = 0;; ++attempt) {
    notePassingName(place, attempt, at);
    const char* name = place.temporaryName.c_str();
    int done = ::linkat(fd, "", place.folderFd, name, AT_EMPTY_PATH);
    if (done != 0 && (errno == ENOENT || errno == EPERM))
      done = ::linkat(AT_FDCWD, viaProc.c_str(), place.folderFd, name, AT_SYMLINK_FOLLOW);
    if (done == 0) {
      place.nameless = false;
      return;
    }
    const int err = errno;
    forgetPassingName(place);
    if (err != EEXIST || attempt >= 100) fail(writeFailure(err), at);
  }
}

bool refusesNewFiles(int err) { return err == EACCES || err == EPERM; }

// The old listing, opened to learn what it is and that it may be written: -1 when there is
// none or the name is a symlink (ELOOP, never followed); raises when it is refused.
int openOldListing(int folderFd, const std::string& entry, struct stat& status, CallSite at) {
  const int fd = openAtRetrying(folderFd, entry.c_str(), OLD_LISTING_FLAGS);
  if (fd >= 0) return acceptOpened(fd, FileRole::Listing, at, status);
  if (errno != ENOENT && errno != ELOOP) fail(openFailure(errno, FileRole::Listing, false), at);
  return -1;
}

// The listing on a place that holds the folder (folderFd, its own descriptor) and entry.
OpenedListing openListingOnPlace(ListingPlace&& place, const ListingOpening& how, CallSite at) {
  OpenedListing opened;
  struct stat old {};
  int oldFd = -1;
  try {
    oldFd = openOldListing(place.folderFd, place.entry, old, at);
    if (oldFd >= 0 && S_ISCHR(old.st_mode)) {
      // A device is written itself: there is no file to replace.
      releasePlace(place);
      opened.fd = oldFd;
      return opened;
    }
    // A new file that is to get an old listing's mode starts closed to others.
    const int fd = openNewFile(place, oldFd >= 0 ? 0600 : 0666, at);
    if (fd < 0) {
      const int err = errno;
      // Writing in place would change what another name shows, the archive's among them.
      if (oldFd >= 0 && how.inPlaceFallback && refusesNewFiles(err) && old.st_nlink == 1 &&
          !isSameFile(old, how.archiveFd)) {
        releasePlace(place);
        opened.place.emptying = true;
        opened.fd = oldFd;
        return opened;
      }
      fail(openFailure(err, FileRole::Listing, oldFd < 0), at);
    }
    if (oldFd >= 0) passOwnerAndMode(fd, old);
    place.nameWasFree = oldFd < 0;
    closeQuietly(oldFd);
    opened.fd = fd;
    opened.place = std::move(place);
    return opened;
  } catch (const RunFailure&) {
    closeQuietly(oldFd);
    releasePlace(place);
    throw;
  }
}

}  // namespace

void checkDosName(std::span<const Byte> dosName, const char* file, unsigned line) {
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

int openArchive(std::span<const Byte> dosName, const std::string& baseDir, const char* file, unsigned line) {
  CallSite at{file, line};
  HostName host = resolveDosName(dosName, FileRole::Archive, baseDir, file, line);
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // A missing archive is created empty and read as such; O_EXCL keeps the creation from
  // truncating a file that appeared in the meantime.
  int fd = openRetrying(host.path, host.exists ? flags : flags | O_CREAT | O_EXCL);
  if (fd < 0) fail(openFailure(errno, FileRole::Archive, !host.exists), at);
  return acceptOpened(fd, FileRole::Archive, at);
}

OpenedListing openListingIn(int folderFd, const std::string& entry, const ListingOpening& how, const char* file,
                            unsigned line) {
  CallSite at{file, line};
  ListingPlace place;
  place.entry = entry;
  place.folderFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  if (place.folderFd < 0) fail(openFailure(errno, FileRole::Listing, false), at);
  return openListingOnPlace(std::move(place), how, at);
}

OpenedListing openListingIn(const std::string& folder, const std::string& entry, const ListingOpening& how,
                            const char* file, unsigned line) {
  CallSite at{file, line};
  ListingPlace place;
  place.entry = entry;
  place.folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (place.folderFd < 0) fail(openFailure(errno, FileRole::Listing, false), at);
  return openListingOnPlace(std::move(place), how, at);
}

OpenedListing openListing(std::span<const Byte> dosName, int archiveFd, const std::string& baseDir, const char* file,
                          unsigned line) {
  const HostName host = resolveDosName(dosName, FileRole::Listing, baseDir, file, line);
  ListingOpening how;
  how.archiveFd = archiveFd;
  return openListingIn(host.folder, host.entry, how, file, line);
}

void emptyOldListing(ListingPlace& place, int fd, const char* file, unsigned line) {
  if (!place.emptying) return;
  place.emptying = false;
  struct stat status;
  if (::fstat(fd, &status) != 0) raiseFailure(writeFailure(errno), file, line);
  // An empty file stays as it is: emptying costs the file system work even then.
  while (status.st_size > 0 && ::ftruncate(fd, 0) != 0)
    if (errno != EINTR) raiseFailure(writeFailure(errno), file, line);
}

namespace {

// The steps of putListingInPlace, with the signals held by the caller: the temporary name
// that a nameless file gets here is gone again before they arrive.
void putInPlace(ListingPlace& place, int fd, CallSite at) {
  try {
    emptyOldListing(place, fd, at.file, at.line);  // nothing was written in the whole run
    if (place.nameless) linkPassingName(place, fd, at);
  } catch (...) {
    closeQuietly(fd);
    releasePlace(place);
    throw;
  }
  try {
    closeWritten(fd, at.file, at.line);
  } catch (...) {
    releasePlace(place);
    throw;
  }
  if (place.folderFd < 0) return;  // the descriptor was the listing itself
  if (::renameat(place.folderFd, place.temporaryName.c_str(), place.folderFd, place.entry.c_str()) != 0) {
    const int err = errno;
    releasePlace(place);
    fail(writeFailure(err), at);
  }
  forgetPassingName(place);
  releasePlace(place);
}

// A fast path beside the temporary name and its rename (putInPlace): where nothing stood
// under the listing's name when it was opened, the nameless new file takes the name itself
// in one link. A link never replaces: a name that has come into being since refuses it
// (EEXIST), and that or any other refusal leaves the file nameless for the usual way,
// which replaces what stands there and reports what fails. With no temporary name there is
// nothing for a signal to leave behind, so none are held. It saves the rename, the
// temporary name and the holding of the signals: 15 to 30 µs of a run on ext4.
// OpenListing.AListingWhereNoneStoodEndsAsByTheTemporaryName holds the two ways equal.
bool linkedUnderItsName(ListingPlace& place, int fd, CallSite at) {
  const char* name = place.entry.c_str();
  int done = ::linkat(fd, "", place.folderFd, name, AT_EMPTY_PATH);
  if (done != 0 && (errno == ENOENT || errno == EPERM)) {
    const std::string viaProc = "/proc/self/fd/" + std::to_string(fd);
    done = ::linkat(AT_FDCWD, viaProc.c_str(), place.folderFd, name, AT_SYMLINK_FOLLOW);
  }
  if (done != 0) return false;
  place.nameless = false;
  try {
    closeWritten(fd, at.file, at.line);
  } catch (...) {
    ::unlinkat(place.folderFd, name, 0);  // the name holds nothing, as it did before
    releasePlace(place);
    throw;
  }
  releasePlace(place);
  return true;
}

}  // namespace

void putListingInPlace(ListingPlace& place, int fd, const char* file, unsigned line) {
  // Only a nameless file needs the signals held: it gets its temporary name here.
  if (!place.nameless) return putInPlace(place, fd, {file, line});
  if (place.nameWasFree && linkedUnderItsName(place, fd, {file, line})) return;
  const sigset_t before = holdSignals();
  try {
    putInPlace(place, fd, {file, line});
  } catch (...) {
    releaseSignals(before);
    throw;
  }
  releaseSignals(before);
}

void putListingInPlaceQuietly(ListingPlace& place, int fd) {
  try {
    putListingInPlace(place, fd);
  } catch (const RunFailure&) {
    // The run is already ending with another report; this fault has nothing to add.
  }
}

void discardListing(ListingPlace& place, int fd) {
  closeQuietly(fd);  // a nameless file goes with its descriptor
  releasePlace(place);
}
