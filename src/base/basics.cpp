#include "base/basics.h"

#include "base/ends.h"

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::int16_t wrap16(std::int32_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu));
}

void appendBytes(Bytes& to, std::span<const Byte> from, const char* file, unsigned line) {
  if (from.size() > MAX_BYTES - to.size()) raiseFailure(Failure::OUT_OF_RANGE, file, line);
  to.insert(to.end(), from.begin(), from.end());
}
