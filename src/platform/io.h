// The seam for the reads, writes and closes of the two open files (opening them and looking
// names up is files.h's and listing_place.h's): errno becomes a failure number in one table per role.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/basics.h"
#include "base/ends.h"

enum class FileRole { Archive, Listing };

// The failure for a refused open(2). `creating` is true when the file did not exist.
Failure openFailure(int err, FileRole role, bool creating);
// The failure for a failed read(2) of the archive.
Failure readFailure(int err);
// The failure for a failed write(2) or close(2) of the listing; err 0 is a short write.
Failure writeFailure(int err);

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
// Writes all the bytes or raises 61, 70, 75, 71, 72, 25 or 57. The descriptor stays open:
// its owner closes it.
void writeAll(int fd, std::span<const Byte> bytes, const char* file = __builtin_FILE(),
              unsigned line = __builtin_LINE());
// Writes what it can and says nothing of a fault: for the ending code, which is already
// reporting another end.
void writeQuietly(int fd, std::span<const Byte> bytes);
// Closes a file that was written; a failed close raises as a write would.
void closeWritten(int fd, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());
// Closes without looking at the result: the archive, or any file while a run is ending.
void closeQuietly(int fd);
