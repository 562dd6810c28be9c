// The number a directory field spells, as a 16-bit value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/basics.h"

// Reads a decimal number (blanks skipped anywhere in it, an optional sign, one decimal
// point, an E or D exponent) or an &H/&O/& whole number from the field's front, tests a
// type mark after it (! # % &) and rounds half to even. Only the first 255 bytes from the
// number's start are looked at; a field with no number reads 0.
// Raises 13 for a type mark the value does not fit, 6 beyond the floating-point range
// or outside the 16-bit range after rounding, the failure naming the field by `place`.
struct FieldPlace {
  std::size_t entry = 0;                    // the entry's number from 1; 0 for the directory's own fields
  const char* name = "a directory number";  // which field of it ("the block count")
};
std::int16_t fieldValue(std::span<const Byte> field, FieldPlace place = {});
// A field of spaces and digits only, no longer than fieldValue looks and worth at most
// 32,767, read in one pass: its value, as fieldValue reads it; false for any other field.
// Nearly every number of an LNX directory is such a field: fieldValue tries this first,
// and the LNX reader's one pass over an entry reads its two numbers with it alone.
// FieldValue.SpacesAndDigitsGiveWhatTheWholeReadingGives holds it to the full reading.
bool plainFieldValue(std::span<const Byte> field, std::int16_t& value);
