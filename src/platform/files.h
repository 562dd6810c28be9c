// DOS file names on Linux: drive letters, backslashes, names without regard to case.
//
// The names reach us uppercased, as DOS would see them. On this host:
// - both backslash and slash separate directories; a leading one starts at the root "/";
// - every part is looked up without regard to case (small and capital letters a to z):
//   an exact match first, else the first matching name in byte order; a file that has to
//   be created gets the name as given;
// - there are no drives: "X:NAME" is a drive that does not exist (68) and "X:\NAME" a path
//   that cannot be found (76), as DOS answers for an absent drive.
#pragma once

#include <span>
#include <string>
#include <sys/stat.h>

#include "platform/io.h"
#include "base/basics.h"

// A DOS name found on the host: its host path, the folder and the entry in it, and whether
// something of that name exists.
struct HostName {
  std::string path;
  std::string folder;
  std::string entry;
  bool exists;
};

// Refuses the names DOS cannot take: a wildcard, a control character, a forbidden
// character, a misplaced colon or a second dot in one part (64); a drive letter (68 or 76).
void checkDosName(std::span<const Byte> dosName, const char* file = __builtin_FILE(),
                  unsigned line = __builtin_LINE());

// Checks the name and finds every part of it below baseDir (or below "/" for a name that
// starts at the root). Raises 64, 68, 76, or the failure of a refused look-up for role.
HostName resolveDosName(std::span<const Byte> dosName, FileRole role, const std::string& baseDir = ".",
                        const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());

// Opens the archive for reading; a file that does not exist is created empty first.
// Raises 64, 68, 76, 70, 75, 67, 71, 72 or 57.
int openArchive(std::span<const Byte> dosName, const std::string& baseDir = ".", const char* file = __builtin_FILE(),
                unsigned line = __builtin_LINE());

// Takes a freshly opened file as DOS takes files: only regular files and character devices
// (the null device, a terminal); a directory or a pipe of that name is refused (75). The
// open was non-blocking, so that a pipe without a partner cannot hang it; here the
// descriptor becomes blocking again, so that its reads and writes wait as those of a plain
// open do. Fills status; a refusal closes fd and raises.
int acceptOpened(int fd, FileRole role, struct stat& status, const char* file = __builtin_FILE(),
                 unsigned line = __builtin_LINE());
