#include "platform/io.h"

#include <cerrno>
#include <sys/uio.h>
#include <unistd.h>

#include "run/ends.h"

namespace {

// Faults that the drive itself reports, common to every role.
int deviceFailure(int err) {
  switch (err) {
    case ENOMEDIUM: return 71;    // drive not ready
    case EMEDIUMTYPE: return 72;  // medium not recognised
    default: return 0;
  }
}

bool isLockConflict(int err) { return err == ETXTBSY || err == EAGAIN || err == EWOULDBLOCK || err == EDEADLK; }

}  // namespace

int openFailure(int err, FileRole role, bool creating) {
  if (int device = deviceFailure(err)) return device;
  switch (err) {
    case ENAMETOOLONG: return 64;
    case ENOENT:
    case ENOTDIR: return 76;
    case EROFS: return 70;
    case EIO: return 57;
    case ENOSPC:
    case EDQUOT: return creating ? 67 : 75;
    case EMFILE:
    case ENFILE: return role == FileRole::Archive ? 75 : 67;
    default: return isLockConflict(err) ? 70 : 75;
  }
}

int readFailure(int err) {
  if (int device = deviceFailure(err)) return device;
  if (err == EIO) return 57;
  return isLockConflict(err) ? 70 : 75;
}

int writeFailure(int err) {
  if (int device = deviceFailure(err)) return device;
  switch (err) {
    case 0:
    case ENOSPC:
    case EDQUOT: return 61;
    case EROFS: return 70;
    case EIO: return 25;
    case EFBIG:
    case ENXIO:
    case ENODEV: return 57;
    default: return isLockConflict(err) ? 70 : 75;
  }
}

std::size_t readSome(int fd, Byte* into, std::size_t n, const char* file, unsigned line) {
  for (;;) {
    ssize_t got = ::read(fd, into, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) raiseFailure(readFailure(errno), file, line);
  }
}

std::size_t readSomeInto2(int fd, Byte* a, std::size_t na, Byte* b, std::size_t nb, const char* file,
                          unsigned line) {
  iovec parts[2] = {{a, na}, {b, nb}};
  for (;;) {
    ssize_t got = ::readv(fd, parts, 2);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) raiseFailure(readFailure(errno), file, line);
  }
}

void writeAll(int fd, const Byte* from, std::size_t n, const char* file, unsigned line) {
  while (n > 0) {
    ssize_t put = ::write(fd, from, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      int number = writeFailure(put < 0 ? errno : 0);
      closeQuietly(fd);
      raiseFailure(number, file, line);
    }
    from += put;
    n -= static_cast<std::size_t>(put);
  }
}

void writeQuietly(int fd, const Byte* from, std::size_t n) {
  while (n > 0) {
    ssize_t put = ::write(fd, from, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    from += put;
    n -= static_cast<std::size_t>(put);
  }
}

void closeWritten(int fd, const char* file, unsigned line) {
  if (::close(fd) != 0 && errno != EINTR) raiseFailure(writeFailure(errno), file, line);
}

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}
