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

#include <string>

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
void checkDosName(const Bytes& dosName, const char* file = __builtin_FILE(),
                  unsigned line = __builtin_LINE());

// Checks the name and finds every part of it below baseDir (or below "/" for a name that
// starts at the root). Raises 64, 68, 76, or the failure of a refused look-up for role.
HostName resolveDosName(const Bytes& dosName, FileRole role, const std::string& baseDir = ".",
                        const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());

// Opens the archive for reading; a file that does not exist is created empty first.
// Raises 64, 68, 76, 70, 75, 67, 71, 72 or 57.
int openArchive(const Bytes& dosName, const std::string& baseDir = ".",
                const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());
// Where an opened listing goes once its first bytes are written or, if none are, once it
// is closed. Until then an old listing of that name keeps its bytes.
struct ListingPlace {
  int folderFd = -1;      // the listing's folder, while something is still to be done there
  std::string entry;      // the listing's name in that folder
  std::string tempEntry;  // the new file's name, when the folder gives it one at once
  bool replacing = false; // the descriptor is a new file that takes the entry's place
  bool emptying = false;  // the descriptor is the old listing, to be emptied
};

struct OpenedListing {
  int fd = -1;
  ListingPlace place;
};

// Opens the listing file for writing. The listing is always a regular file of its own in
// its folder: a symlink of that name, or a file that is the open archive (archiveFd) or
// has other hard links, is not written through but replaced by a new file. Nothing of the
// old listing goes before takeListingPlace. Raises as openArchive does.
OpenedListing openListing(const Bytes& dosName, int archiveFd = -1, const std::string& baseDir = ".",
                          const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());
// Empties the old listing or puts the new file in its entry's place; a second call does
// nothing. Raises as a write would.
void takeListingPlace(ListingPlace& place, int fd, const char* file = __builtin_FILE(),
                      unsigned line = __builtin_LINE());
// Lets go of the folder; a new file not yet in its place goes with it, and the old
// listing stays as it was.
void releaseListingPlace(ListingPlace& place);
