// Byte strings as text, for comparing them with string literals in tests; text put
// together from pieces.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/basics.h"

inline std::string textOf(std::span<const Byte> bytes) { return std::string(bytes.begin(), bytes.end()); }

// The pieces appended in turn to one string. A chain of operator+ that starts at a literal
// inserts at the front of a temporary, which g++ 12 at -O3 takes for an overlapping copy
// (a false warning); appending gives it nothing to misread.
inline std::string concat(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (std::string_view piece : pieces) text.append(piece);
  return text;
}
