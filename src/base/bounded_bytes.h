// A byte string grown within its bound: the one place where a byte string that would
// pass MAX_BYTES ends the run.
#pragma once

#include <span>

#include "base/basics.h"

// Appends bytes to a byte string; failure 5 (raised at the caller's place) when the
// result would be longer than MAX_BYTES.
void appendBytes(Bytes& to, std::span<const Byte> from, const char* file = __builtin_FILE(),
                 unsigned line = __builtin_LINE());
