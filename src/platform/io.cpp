/*
 * Wraps the reading, writing and opening of descriptors, and sorts errno values into the Failure
 * kinds that the program raises. The reads, writeAll and closeWritten raise on error, while
 * writeEvery and the copies built on it return the error for the caller to judge. Reads and writes
 * interrupted by a signal are started again. A read may return fewer bytes than asked for, and 0
 * at the end of the file, so a caller that needs a full buffer has to loop.
 */
#include "platform/io.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "base/ends.h"

namespace {

// Faults that the drive itself reports, common to every role.
std::optional<Failure> deviceFailure(int err) {
  // An empty result leaves the decision to the caller's own table, which is why the three mappings
  // ask here first.
  switch (err) {
    case ENOMEDIUM: return Failure::NOT_READY;
    case EMEDIUMTYPE: return Failure::UNKNOWN_MEDIUM;
    default: return std::nullopt;
  }
}

// EAGAIN and EWOULDBLOCK are the same number on Linux; as two case labels of one switch they would
// not compile.
bool isLockConflict(int err) { return err == ETXTBSY || err == EAGAIN || err == EWOULDBLOCK || err == EDEADLK; }

}  // namespace

// The role matters only when descriptors run out, and creating only when the disk or quota is
// full: EMFILE is ACCESS_REFUSED for an archive and CANNOT_CREATE for other roles.
Failure openFailure(int err, FileRole role, bool creating) {
  if (auto device = deviceFailure(err)) return *device;
  switch (err) {
    case ENAMETOOLONG: return Failure::BAD_NAME;
    case ENOENT:
    case ENOTDIR: return Failure::PATH_NOT_FOUND;
    case EROFS: return Failure::ACCESS_CONFLICT;
    case EIO: return Failure::DISK_FAULT;
    case ENOSPC:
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
    // Not an errno: writeEvery reports 0 when a write took no bytes, which counts as a full disk.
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

std::optional<std::uint64_t> regularFileSize(int fd) {
  struct stat status;
  // Pipes and devices get no size, because their st_size does not tell how much can be read.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

std::size_t readSome(int fd, std::span<Byte> into, const char* file, unsigned line) {
  for (;;) {
    ssize_t got = ::read(fd, into.data(), into.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) raiseFailure(readFailure(errno), systemRefusal(errno, FailureFile::Archive), file, line);
  }
}

std::size_t readSomeScattered(int fd, std::span<Byte> first, std::span<Byte> second, const char* file,
                              unsigned line) {
  // The first span is filled before the second: with spans of 10 and 20 bytes, a result of 15
  // means 10 in the first and 5 in the second.
  iovec parts[2] = {{first.data(), first.size()}, {second.data(), second.size()}};
  for (;;) {
    ssize_t got = ::readv(fd, parts, 2);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) raiseFailure(readFailure(errno), systemRefusal(errno, FailureFile::Archive), file, line);
  }
}

std::size_t readSomeAt(int fd, std::span<Byte> into, std::uint64_t at, const char* file, unsigned line) {
  for (;;) {
    // Leaves the descriptor's file offset alone, so it can be mixed with readSome.
    ssize_t got = ::pread(fd, into.data(), into.size(), static_cast<off_t>(at));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) raiseFailure(readFailure(errno), systemRefusal(errno, FailureFile::Archive), file, line);
  }
}

std::size_t readCachedAt(int fd, std::span<Byte> into, std::uint64_t at, const char* file, unsigned line) {
  iovec part = {into.data(), into.size()};
  for (;;) {
    ssize_t got = ::preadv2(fd, &part, 1, static_cast<off_t>(at), RWF_NOWAIT);
    if (got >= 0) return static_cast<std::size_t>(got);
    // Has to come before readFailure, which would take EAGAIN for a lock conflict. Here it only
    // means that the bytes are not in memory yet and an ordinary read would wait.
    if (errno == EAGAIN) return NOT_CACHED;
    // The kernel or the file system does not support the question, so the caller is told so
    // instead of getting a failure.
    if (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) return CANNOT_ASK;
    if (errno != EINTR) raiseFailure(readFailure(errno), systemRefusal(errno, FailureFile::Archive), file, line);
  }
}

void announceRead(int fd, std::uint64_t at, std::size_t n) {
  ::posix_fadvise(fd, static_cast<off_t>(at), static_cast<off_t>(n), POSIX_FADV_WILLNEED);
}

// Nothing returned means every byte was written, 0 that a write took none, and any other number is
// the errno. Some bytes may already be written when an error comes back.
std::optional<int> writeEvery(int fd, std::span<const Byte> bytes, bool waitWhenFull) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(put));
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && waitWhenFull && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The result of the wait is not needed: the next write either goes on or reports the error
      // itself.
      pollfd wait{fd, POLLOUT, 0};
      ::poll(&wait, 1, -1);
    } else {
      // A write of 0 bytes has to end the loop, which could otherwise spin forever without
      // progress.
      return put < 0 ? errno : 0;
    }
  }
  return std::nullopt;
}

void writeAll(int fd, std::span<const Byte> bytes, const char* file, unsigned line) {
  // A write that took nothing has no errno, so ENOSPC stands in to agree with the DISK_FULL that
  // writeFailure gives for 0.
  if (const std::optional<int> err = writeEvery(fd, bytes))
    raiseFailure(writeFailure(*err), systemRefusal(*err == 0 ? ENOSPC : *err, FailureFile::Listing), file, line);
}

void writeQuietly(int fd, std::span<const Byte> bytes) { (void)writeEvery(fd, bytes); }

int openAtRetrying(int dirFd, const char* name, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::openat(dirFd, name, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

int openMemoryFile(const char* name) { return ::memfd_create(name, MFD_CLOEXEC); }

// The duplicate shares its file offset with fd; plain dup would also drop the close-on-exec flag.
int duplicateDescriptor(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

namespace {

// Reads the whole file `from` from its start, a piece at a time, each handed to `take`,
// which gives the error number of the write it made, 0 for a short one, or nothing.
template <typename Take>
std::optional<int> eachPieceOf(int from, Take take) {
  IoBuffer<64 * 1024> buffer;
  for (std::uint64_t at = 0;;) {
    // Reads at its own position, so the offset of `from` neither matters nor moves.
    const ssize_t got = ::pread(from, buffer.bytes, sizeof buffer.bytes, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return std::nullopt;
    at += static_cast<std::uint64_t>(got);
    // A short write's 0 becomes EIO, so that callers of the copies get a real errno and cannot
    // take it for success.
    if (const std::optional<int> err = take(std::span<const Byte>(buffer.bytes, static_cast<std::size_t>(got))))
      return *err == 0 ? EIO : *err;
  }
}

}  // namespace

std::optional<int> copyWholeFile(int from, int to) {
  return eachPieceOf(from, [to](std::span<const Byte> piece) { return writeEvery(to, piece); });
}

std::optional<int> copyWholeFileByLines(int from, int to, std::string_view prefix) {
  std::string out;
  // Kept across pieces, so a line that runs over the end of a 64 KiB piece gets one prefix. With
  // "> ", the text "a\nb\n" becomes "> a\n> b\n", with no prefix after the last newline.
  bool lineStarts = true;
  return eachPieceOf(from, [&](std::span<const Byte> piece) {
    out.clear();
    for (const Byte b : piece) {
      if (lineStarts) out += prefix;
      out += static_cast<char>(b);
      lineStarts = b == '\n';
    }
    return writeEvery(to, out);
  });
}

void closeWritten(int fd, const char* file, unsigned line) {
  // Some file systems report a failed write only at the close. After EINTR Linux has already
  // released the descriptor, and closing again could hit one that another thread has just opened.
  if (::close(fd) != 0 && errno != EINTR)
    raiseFailure(writeFailure(errno), systemRefusal(errno, FailureFile::Listing), file, line);
}

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}
