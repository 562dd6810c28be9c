// The seam for the reads, writes and closes of the two open files (opening them and looking
// names up is files.h's and listing_place.h's): errno becomes a failure number in one table per role.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <sys/types.h>

#include "base/basics.h"
#include "base/ends.h"

enum class FileRole { Archive, Listing };

// The failure for a refused open(2). `creating` is true when the file did not exist.
Failure openFailure(int err, FileRole role, bool creating);
// The failure for a failed read(2) of the archive.
Failure readFailure(int err);
// The failure for a failed write(2) or close(2) of the listing; err 0 is a short write.
Failure writeFailure(int err);

// The size of the file on fd when it is a regular file; none for anything else (a pipe, a
// terminal), whose bytes can only be read in their order.
std::optional<std::uint64_t> regularFileSize(int fd);

// Reads into as much of `into` as the file gives at once, retrying on EINTR; returns how
// many bytes arrived (0 at the end). Raises 70, 75, 71, 72 or 57.
std::size_t readSome(int fd, std::span<Byte> into, const char* file = __builtin_FILE(),
                     unsigned line = __builtin_LINE());
// Reads into `first` and, behind those bytes in the file, into `second`, in one call (a
// scattered read); returns how many arrived in all (0 at the end). Raises as readSome does.
std::size_t readSomeScattered(int fd, std::span<Byte> first, std::span<Byte> second,
                              const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());
// As readSome, at file offset `at` of a regular file, leaving the file's position alone.
std::size_t readSomeAt(int fd, std::span<Byte> into, std::uint64_t at, const char* file = __builtin_FILE(),
                       unsigned line = __builtin_LINE());
// As readSomeAt, but only from the page cache: NOT_CACHED when the bytes at `at` would have
// to come from the disk, CANNOT_ASK where the file system cannot tell, and then nothing
// is read.
constexpr std::size_t NOT_CACHED = SIZE_MAX;
constexpr std::size_t CANNOT_ASK = SIZE_MAX - 1;
std::size_t readCachedAt(int fd, std::span<Byte> into, std::uint64_t at, const char* file = __builtin_FILE(),
                         unsigned line = __builtin_LINE());
// Tells the kernel that the n bytes at `at` are about to be read, so that it fetches them
// from the disk while other work goes on. Only advice: nothing fails.
void announceRead(int fd, std::uint64_t at, std::size_t n);
// The one loop that writes bytes whole: partial writes and EINTR go on; with waitWhenFull a
// full non-blocking descriptor is waited for (the console's terminal), else it refuses as
// any other fault does. Returns nothing when every byte went, else the errno of the
// refusal, 0 for a write that took no byte. Every other write of the program is this one.
std::optional<int> writeEvery(int fd, std::span<const Byte> bytes, bool waitWhenFull = false);
inline std::optional<int> writeEvery(int fd, std::string_view text) {
  return writeEvery(fd, {reinterpret_cast<const Byte*>(text.data()), text.size()});
}
// Writes all the bytes or raises 61, 70, 75, 71, 72, 25 or 57. The descriptor stays open:
// its owner closes it.
void writeAll(int fd, std::span<const Byte> bytes, const char* file = __builtin_FILE(),
              unsigned line = __builtin_LINE());
// Writes what it can and says nothing of a fault: for the ending code, which is already
// reporting another end.
void writeQuietly(int fd, std::span<const Byte> bytes);
// The one open that is retried on EINTR (a signal's handler may cut one short on a slow
// device or a pipe): open(2) of `name` relative to the folder dirFd, AT_FDCWD for a path
// as it stands. Returns the descriptor, or -1 with errno set.
int openAtRetrying(int dirFd, const char* name, int flags, mode_t mode = 0666);

// A file that lives in memory only, made to be written and then read back by offset (a
// listing that waits for its turn on standard output): a descriptor, or -1 with errno set.
int openMemoryFile(const char* name);
// A second descriptor of the same open file, or -1 with errno set.
int duplicateDescriptor(int fd);
// Copies a file's bytes from its start to its end onto `to`, reading by offset, so that
// the file's own position stays where it is. Returns nothing when every byte went, else
// the errno of the read or write that failed (EIO for a write that took no byte).
std::optional<int> copyWholeFile(int from, int to);
// The same, with `prefix` written before every line (a line ends with a line feed).
std::optional<int> copyWholeFileByLines(int from, int to, std::string_view prefix);

// Closes a file that was written; a failed close raises as a write would.
void closeWritten(int fd, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());
// Closes without looking at the result: the archive, or any file while a run is ending.
void closeQuietly(int fd);
