/*
 * Wraps the kernel's read, write and close calls and turns a failed call's errno into a failure
 * number. The three translators first ask a shared table of drive faults, then apply their own
 * switch, so one errno can mean different things when opening, reading or writing. The raising
 * wrappers pass errno straight to a translator and hand the result to raiseFailure with the
 * caller's file and line. No state is kept here between calls; descriptors belong to the caller.
 */
#include "platform/io.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/uio.h>
#include <unistd.h>

#include "base/ends.h"

namespace {

// Faults that the drive itself reports, common to every role.
std::optional<Failure> deviceFailure(int err) {
  switch (err) {
    case ENOMEDIUM: return Failure::NOT_READY;
    case EMEDIUMTYPE: return Failure::UNKNOWN_MEDIUM;
    default: return std::nullopt;
  }
}

// EAGAIN and EWOULDBLOCK are the same number on Linux, which is fine in this chain but would be a
// duplicate label in a switch.
bool isLockConflict(int err) { return err == ETXTBSY || err == EAGAIN || err == EWOULDBLOCK || err == EDEADLK; }

}  // namespace

Failure openFailure(int err, FileRole role, bool creating) {
  if (auto device = deviceFailure(err)) return *device;
  switch (err) {
    case ENAMETOOLONG: return Failure::BAD_NAME;
    case ENOENT:
    case ENOTDIR: return Failure::PATH_NOT_FOUND;
    case EROFS: return Failure::ACCESS_CONFLICT;
    case EIO: return Failure::DISK_FAULT;
    case ENOSPC:
    // A full disk while making a new file gives CANNOT_CREATE; for a file that already existed it
    // gives ACCESS_REFUSED.
    case EDQUOT: return creating ? Failure::CANNOT_CREATE : Failure::ACCESS_REFUSED;
    case EMFILE:
    case ENFILE: return role == FileRole::Archive ? Failure::ACCESS_REFUSED : Failure::CANNOT_CREATE;
    default: return isLockConflict(err) ? Failure::ACCESS_CONFLICT : Failure::ACCESS_REFUSED;
  }
}

Failure readFailure(int err) {
  if (auto device = deviceFailure(err)) return *device;
  if (err == EIO) return Failure::DISK_FAULT;
  return isLockConflict(err) ? Failure::ACCESS_CONFLICT : Failure::ACCESS_REFUSED;
}

Failure writeFailure(int err) {
  if (auto device = deviceFailure(err)) return *device;
  switch (err) {
    case 0:
    case ENOSPC:
    case EDQUOT: return Failure::DISK_FULL;
    case EROFS: return Failure::ACCESS_CONFLICT;
    case EIO: return Failure::WRITE_FAULT;
    case EFBIG:
    case ENXIO:
    case ENODEV: return Failure::DISK_FAULT;
    default: return isLockConflict(err) ? Failure::ACCESS_CONFLICT : Failure::ACCESS_REFUSED;
  }
}

std::size_t readSome(int fd, std::span<Byte> into, const char* file, unsigned line) {
  for (;;) {
    ssize_t got = ::read(fd, into.data(), into.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) raiseFailure(readFailure(errno), file, line);
  }
}

std::size_t readSomeScattered(int fd, std::span<Byte> first, std::span<Byte> second, const char* file,
                              unsigned line) {
  // The kernel fills the first part before touching the second: with parts of 100 and 50 bytes, a
  // result of 120 means 20 bytes landed in the second.
  iovec parts[2] = {{first.data(), first.size()}, {second.data(), second.size()}};
  for (;;) {
    ssize_t got = ::readv(fd, parts, 2);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) raiseFailure(readFailure(errno), file, line);
  }
}

std::size_t readSomeAt(int fd, std::span<Byte> into, std::uint64_t at, const char* file, unsigned line) {
  for (;;) {
    ssize_t got = ::pread(fd, into.data(), into.size(), static_cast<off_t>(at));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) raiseFailure(readFailure(errno), file, line);
  }
}

std::size_t readCachedAt(int fd, std::span<Byte> into, std::uint64_t at, const char* file, unsigned line) {
  iovec part = {into.data(), into.size()};
  for (;;) {
    ssize_t got = ::preadv2(fd, &part, 1, static_cast<off_t>(at), RWF_NOWAIT);
    if (got >= 0) return static_cast<std::size_t>(got);
    // This must come before readFailure, which would report EAGAIN as an access conflict.
    if (errno == EAGAIN) return NOT_CACHED;
    if (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) return CANNOT_ASK;
    if (errno != EINTR) raiseFailure(readFailure(errno), file, line);
  }
}

void announceRead(int fd, std::uint64_t at, std::size_t n) {
  ::posix_fadvise(fd, static_cast<off_t>(at), static_cast<off_t>(n), POSIX_FADV_WILLNEED);
}

void writeAll(int fd, std::span<const Byte> bytes, const char* file, unsigned line) {
  const Byte* from = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    ssize_t put = ::write(fd, from, n);
    if (put < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so 0 is passed instead of a stale value and becomes
    // DISK_FULL.
    if (put <= 0) raiseFailure(writeFailure(put < 0 ? errno : 0), file, line);
    // After a short write the rest is tried again: 4 of 10 bytes put leaves 6, starting at the
    // fifth.
    from += put;
    n -= static_cast<std::size_t>(put);
  }
}

void writeQuietly(int fd, std::span<const Byte> bytes) {
  const Byte* from = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    ssize_t put = ::write(fd, from, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    from += put;
    n -= static_cast<std::size_t>(put);
  }
}

void closeWritten(int fd, const char* file, unsigned line) {
  // On Linux the descriptor is already released when close reports EINTR, so this counts as
  // closed; a second close could hit a descriptor reused by another thread.
  if (::close(fd) != 0 && errno != EINTR) raiseFailure(writeFailure(errno), file, line);
}

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}
