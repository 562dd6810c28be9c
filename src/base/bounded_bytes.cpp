/*
 * Grows byte strings up to MAX_BYTES, testing the room left before anything is inserted.
 */
#include "base/bounded_bytes.h"

#include "base/ends.h"

void appendBytes(Bytes& to, std::span<const Byte> from, const char* file, unsigned line) {
  if (from.size() > MAX_BYTES - to.size()) raiseFailure(Failure::OUT_OF_RANGE, file, line);
  to.insert(to.end(), from.begin(), from.end());
}
