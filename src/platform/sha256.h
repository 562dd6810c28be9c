// The SHA-256 digest of a byte string, by nettle's: the index names each song by it, so
// that copies of one song under other names are found.
#pragma once

#include <span>

#include "base/basics.h"
#include "base/catalogue_table.h"

Sha256Digest sha256Of(std::span<const Byte> bytes);
// The digest of a file read from `fd` to its end, of any length, and how many bytes that
// was. Raises a refused read's failure as readSome does.
SongFileDigest sha256OfFile(int fd);
