// What the two bench programs build alike: the songs of their archives, the small disk of
// shape (d), and where their helper programs stand.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/basics.h"
#include "support/archive_builder.h"

// A song of exactly `size` bytes whose five lines of text, numbered n, end its data.
Bytes songOf(int n, std::size_t size);
// (d) A small disk: three songs of 25 blocks and three other files, laid out as the
// archivers do (names padded with shifted spaces, numbers with blanks).
std::vector<ArchiveFile> smallDiskFiles();
// The directory this program stands in, with a slash.
std::string ownDirectory();
