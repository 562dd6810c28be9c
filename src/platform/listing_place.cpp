#include "platform/listing_place.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <utility>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/ends.h"
#include "platform/io.h"
#include "platform/signals.h"
#include "platform/temporaries.h"

namespace {

bool isNameless(const ListingPlace& place) {
  return place.state == PlaceState::Nameless || place.state == PlaceState::NamelessWhereNoneStood;
}

// The old listing is opened without following a symlink of its name and without emptying
// it: to learn what it is, and that it may be written.
constexpr int OLD_LISTING_FLAGS = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;

bool isSameFile(const struct stat& status, int fd) {
  struct stat other;
  return fd >= 0 && ::fstat(fd, &other) == 0 && other.st_dev == status.st_dev && other.st_ino == status.st_ino;
}

// The owner in the run's record of the file with that status, if the run put it in place.
std::optional<std::size_t> placedOwnerOf(PlacedListings& placed, const struct stat& status) {
  return placedOwnerOf(placed, status.st_dev, status.st_ino);
}

// The name holds a listing this run put in place: the open's refusal of a name that
// stands, with that listing's owner.
[[noreturn]] void raiseClash(std::size_t owner, CallSite at) {
  FailureDetail detail = systemRefusal(EEXIST, FailureFile::Listing);
  detail.placedBy = owner;
  raiseFailure(openFailure(EEXIST, FileRole::Listing, true), detail, at);
}

// A put under way for as long as it lives: a signal's end waits for it before it removes
// the temporary names (temporaries.h).
struct PutUnderWay {
  PutUnderWay() { enterPut(); }
  ~PutUnderWay() { leavePut(); }
  PutUnderWay(const PutUnderWay&) = delete;
  PutUnderWay& operator=(const PutUnderWay&) = delete;
};

// Gives the nameless file fd the name in the folder: through its descriptor, or, without
// the privilege that this needs, through the descriptor's name in /proc. 0, or -1 with
// errno set; a link never replaces, so a name that stands refuses it (EEXIST).
int linkNameless(int fd, int folderFd, const char* name) {
  if (::linkat(fd, "", folderFd, name, AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return -1;
  const std::string viaProc = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, viaProc.c_str(), folderFd, name, AT_SYMLINK_FOLLOW);
}

// The temporary name of the new file in the listing's folder: the listing's name (or,
// where that leaves too little room, a fixed one), the process and the slot that notes it,
// which make it unique among this program's runs; a count past a name that something else
// holds. Noted before the file gets it; the claim waits while every slot is taken.
void notePassingName(ListingPlace& place, unsigned attempt, CallSite at) {
  if (place.temporary < 0) place.temporary = claimTemporary();
  std::string name = "." + place.entry;
  if (name.size() + 40 > NAME_MAX) name = ".listing";
  name += ".new" + std::to_string(::getpid()) + "-" + std::to_string(place.temporary);
  if (attempt > 0) name += "." + std::to_string(attempt);
  if (!noteTemporary(place.temporary, place.folderFd, name.c_str())) raiseFailure(Failure::CANNOT_CREATE, at);
  place.temporaryName = std::move(name);
}

// The temporary name is gone (renamed or removed) or was never made.
void forgetPassingName(ListingPlace& place) {
  clearTemporary(place.temporary);
  place.temporary = -1;
  place.temporaryName.clear();
}

// Lets go of the folder and of the slot: the place has ended.
void letGoOfPlace(ListingPlace& place) {
  forgetPassingName(place);
  closeQuietly(place.folderFd);
  place = ListingPlace{};
}

// Removes the temporary name, if the new file has one, and lets go of the place.
void releasePlace(ListingPlace& place) {
  if (place.state == PlaceState::Named) ::unlinkat(place.folderFd, place.temporaryName.c_str(), 0);
  letGoOfPlace(place);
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
    place.state = PlaceState::Nameless;
    return fd;
  }
  // EISDIR: a kernel that does not know the flag and tried to open the folder itself.
  if (errno != EOPNOTSUPP && errno != EISDIR) return -1;
  // The temporary name stands as long as the listing is written: a fatal signal meanwhile
  // removes it.
  armFatalSignals();
  const PutUnderWay put;  // from the name's note to the file that has it
  for (unsigned attempt = 0;; ++attempt) {
    notePassingName(place, attempt, at);
    fd = openAtRetrying(place.folderFd, place.temporaryName.c_str(),
                        O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      place.state = PlaceState::Named;
      return fd;
    }
    const int err = errno;
    forgetPassingName(place);  // the name is something else's
    if (err != EEXIST || attempt >= 100) {
      errno = err;
      return -1;
    }
  }
}

// Gives a nameless new file its temporary name. Raises as a write would.
void linkPassingName(ListingPlace& place, int fd, CallSite at) {
  for (unsigned attempt = 0;; ++attempt) {
    notePassingName(place, attempt, at);
    if (linkNameless(fd, place.folderFd, place.temporaryName.c_str()) == 0) {
      place.state = PlaceState::Named;
      return;
    }
    const int err = errno;
    forgetPassingName(place);
    if (err != EEXIST || attempt >= 100) raiseFailure(writeFailure(err), systemRefusal(err, FailureFile::Listing), at);
  }
}

bool refusesNewFiles(int err) { return err == EACCES || err == EPERM; }

// The old listing, opened to learn what it is and that it may be written: -1 when there is
// none or the name is a symlink (ELOOP, never followed); raises when it is refused.
int openOldListing(int folderFd, const std::string& entry, struct stat& status, CallSite at) {
  const int fd = openAtRetrying(folderFd, entry.c_str(), OLD_LISTING_FLAGS);
  if (fd >= 0) return acceptOpened(fd, FileRole::Listing, status, at.file, at.line);
  if (errno != ENOENT && errno != ELOOP) raiseFailure(openFailure(errno, FileRole::Listing, false), systemRefusal(errno, FailureFile::Listing), at);
  return -1;
}

// The listing on a place that holds the folder (folderFd, its own descriptor) and entry.
OpenedListing openListingOnPlace(ListingPlace&& place, const ListingOpening& how, CallSite at) {
  OpenedListing opened;
  struct stat old {};
  int oldFd = -1;
  try {
    oldFd = openOldListing(place.folderFd, place.entry, old, at);
    // Seen here for free, and again as the new file takes the name.
    if (oldFd >= 0 && place.placed) {
      if (const std::optional<std::size_t> owner = placedOwnerOf(*place.placed, old)) raiseClash(*owner, at);
    }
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
        opened.place.state = PlaceState::OldToEmpty;
        opened.fd = oldFd;
        return opened;
      }
      raiseFailure(openFailure(err, FileRole::Listing, oldFd < 0), systemRefusal(err, FailureFile::Listing), at);
    }
    if (oldFd >= 0) passOwnerAndMode(fd, old);
    if (oldFd < 0 && place.state == PlaceState::Nameless) place.state = PlaceState::NamelessWhereNoneStood;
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

OpenedListing openListingIn(int folderFd, const std::string& entry, const ListingOpening& how, const char* file,
                            unsigned line) {
  CallSite at{file, line};
  ListingPlace place;
  place.entry = entry;
  place.placed = how.placed;
  place.owner = how.owner;
  place.folderFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  if (place.folderFd < 0) raiseFailure(openFailure(errno, FileRole::Listing, false), systemRefusal(errno, FailureFile::Listing), at);
  return openListingOnPlace(std::move(place), how, at);
}

OpenedListing openListingIn(const std::string& folder, const std::string& entry, const ListingOpening& how,
                            const char* file, unsigned line) {
  CallSite at{file, line};
  ListingPlace place;
  place.entry = entry;
  place.placed = how.placed;
  place.owner = how.owner;
  place.folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (place.folderFd < 0) raiseFailure(openFailure(errno, FileRole::Listing, false), systemRefusal(errno, FailureFile::Listing), at);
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
  if (place.state != PlaceState::OldToEmpty) return;
  place.state = PlaceState::Itself;
  struct stat status;
  if (::fstat(fd, &status) != 0)
    raiseFailure(writeFailure(errno), systemRefusal(errno, FailureFile::Listing), file, line);
  // An empty file stays as it is: emptying costs the file system work even then.
  while (status.st_size > 0 && ::ftruncate(fd, 0) != 0)
    if (errno != EINTR) raiseFailure(writeFailure(errno), systemRefusal(errno, FailureFile::Listing), file, line);
}

namespace {

// The steps of putListingInPlace, with the signals held by the caller: the temporary name
// that a nameless file gets here is gone again before they arrive.
void putInPlace(ListingPlace& place, int fd, CallSite at) {
  try {
    emptyOldListing(place, fd, at.file, at.line);  // nothing was written in the whole run
    if (isNameless(place)) linkPassingName(place, fd, at);
  } catch (...) {
    closeQuietly(fd);
    releasePlace(place);
    throw;
  }
  // The new file's identity, for the run's record: taken while it is open.
  struct stat written {};
  const bool recorded = place.placed && place.state != PlaceState::Itself && ::fstat(fd, &written) == 0;
  try {
    closeWritten(fd, at.file, at.line);
  } catch (...) {
    releasePlace(place);
    throw;
  }
  if (place.state == PlaceState::Itself) return;  // the descriptor was the listing itself
  // With a record, from the look at what stands under the name to the note of what now
  // does, so that no other listing of the run takes the name in between. A folder that
  // ignores case shows an earlier listing under this name too (A.LL for a.LL).
  std::unique_lock<std::mutex> hold;
  if (place.placed) {
    hold = holdNameIn(*place.placed, place.folderFd, place.entry);
    struct stat standing;
    if (::fstatat(place.folderFd, place.entry.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0)
      if (const std::optional<std::size_t> owner = placedOwnerOf(*place.placed, standing)) {
        hold.unlock();
        releasePlace(place);
        raiseClash(*owner, at);
      }
  }
  if (::renameat(place.folderFd, place.temporaryName.c_str(), place.folderFd, place.entry.c_str()) != 0) {
    const int err = errno;
    if (hold.owns_lock()) hold.unlock();
    releasePlace(place);
    raiseFailure(writeFailure(err), systemRefusal(err, FailureFile::Listing), at);
  }
  if (recorded) notePlaced(*place.placed, written.st_dev, written.st_ino, place.owner);
  letGoOfPlace(place);  // the temporary name is the listing's now
}

// A fast path beside the temporary name and its rename (putInPlace): where nothing stood
// under the listing's name when it was opened, the nameless new file takes the name itself
// in one link. A link never replaces: a name that has come into being since refuses it
// (EEXIST), and that or any other refusal leaves the file nameless for the usual way,
// which replaces what stands there and reports what fails. With no temporary name there is
// nothing for a signal to leave behind, so none are held. It saves the rename, the
// temporary name and the holding of the signals: 15 to 30 µs of a run on ext4.
// OpenListing.AListingWhereNoneStoodEndsAsByTheTemporaryName holds the two ways equal.
// With a record of the run, the link and the note of what it made are one step under the
// lock of its name (holdNameIn), and the note costs the one fstat (the nameless file is the
// one the link names): a later listing's look at a standing name (putInPlace) then sees
// this one.
bool linkedUnderItsName(ListingPlace& place, int fd, CallSite at) {
  const char* name = place.entry.c_str();
  struct stat written {};
  const bool recorded = place.placed && ::fstat(fd, &written) == 0;
  {
    std::unique_lock<std::mutex> hold;
    if (place.placed) hold = holdNameIn(*place.placed, place.folderFd, place.entry);
    if (linkNameless(fd, place.folderFd, name) != 0) return false;
    if (recorded) notePlaced(*place.placed, written.st_dev, written.st_ino, place.owner);
  }
  try {
    closeWritten(fd, at.file, at.line);
  } catch (...) {
    ::unlinkat(place.folderFd, name, 0);  // the name holds nothing, as it did before
    if (recorded) forgetPlaced(*place.placed, written.st_dev, written.st_ino);
    letGoOfPlace(place);
    throw;
  }
  letGoOfPlace(place);
  return true;
}

}  // namespace

void putListingInPlace(ListingPlace& place, int fd, const char* file, unsigned line) {
  // Only a nameless file needs the signals held: it gets its temporary name here.
  if (!isNameless(place)) {
    const PutUnderWay put;  // the rename of the temporary name
    return putInPlace(place, fd, {file, line});
  }
  if (place.state == PlaceState::NamelessWhereNoneStood && linkedUnderItsName(place, fd, {file, line})) return;
  const PutUnderWay put;  // from the temporary name's link to its rename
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
