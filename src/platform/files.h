// DOS file names on Linux: drive letters, backslashes, names without regard to case.
#pragma once

#include <string>

#include "run/basics.h"

// Opens the archive for reading; a file that does not exist is created empty first.
// Raises 64, 68, 76, 70, 75, 67, 71, 72 or 57.
int openArchive(const Bytes& dosName);
// Opens the listing file for writing, created or emptied. Raises as openArchive does.
int openListing(const Bytes& dosName);
