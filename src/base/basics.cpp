/*
 * Turns text into bytes and wraps integers modulo 65,536, so 40,000 becomes -25,536.
 */
#include "base/basics.h"

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::int16_t wrap16(std::int32_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu));
}
