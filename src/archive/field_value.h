// The number a directory field spells, as a 16-bit value.
#pragma once

#include <cstdint>

#include "run/basics.h"

// Raises 13 for a type mark the value does not fit, 6 beyond the floating-point range
// or outside the 16-bit range after rounding.
std::int16_t fieldValue(const Bytes& field);
