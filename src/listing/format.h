// Lays out numbers and byte strings into one line by a format text.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "base/basics.h"

enum class FieldKind { FIELD_NUMBER, FIELD_FIXED_TEXT, FIELD_WHOLE_TEXT };

using FieldItem = std::variant<std::int16_t, Bytes>;

constexpr Byte OVERFLOW_MARK = '%';
constexpr std::string_view COUNTDOWN_FORMAT = " ###";
constexpr std::string_view SHORT_LINE_FORMAT = " ###  \\          \\ &";
constexpr std::string_view LONG_LINE_FORMAT = " ###  \\          \\ &     &";

// Raises 5 for a format text without fields, 13 for an item of the wrong kind.
Bytes formatFields(std::span<const Byte> format, const std::vector<FieldItem>& items);

// The widest number field a value of 16 bits needs beyond its places: "%-32768".
constexpr std::size_t MAX_NUMBER_FIELD = 7;
// A number field of `width` places (1 to MAX_NUMBER_FIELD) laid out into `out` as
// formatFields lays it out, the overflow mark and the grown field included, for the lines
// laid out without it; `out` has room for MAX_NUMBER_FIELD bytes. Returns the length.
std::size_t layOutNumber(std::int16_t value, std::size_t width, Byte* out);
