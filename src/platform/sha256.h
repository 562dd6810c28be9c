// The SHA-256 digest of a byte string, by OpenSSL's libcrypto: the index names each song
// by it, so that copies of one song under other names are found.
#pragma once

#include <span>

#include "base/basics.h"
#include "base/catalogue_table.h"

// Raises 14 when libcrypto cannot get the memory for the digest.
Sha256Digest sha256Of(std::span<const Byte> bytes);
// The digest of a file read from `fd` to its end, of any length, and how many bytes that
// was. Raises 14, or a refused read's failure as readSome does.
SongFileDigest sha256OfFile(int fd);
