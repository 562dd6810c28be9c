// Byte strings as text, for comparing them with string literals in tests.
#pragma once

#include <span>
#include <string>

#include "base/basics.h"

inline std::string textOf(std::span<const Byte> bytes) { return std::string(bytes.begin(), bytes.end()); }
