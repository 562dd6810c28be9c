// Lays out numbers and byte strings into one line by a format text.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "base/basics.h"

enum class FieldKind { FIELD_NUMBER, FIELD_FIXED_TEXT, FIELD_WHOLE_TEXT };

// A number, or the bytes of a text, which must outlive the call that lays them out.
using FieldItem = std::variant<std::int16_t, std::span<const Byte>>;

constexpr Byte OVERFLOW_MARK = '%';
constexpr std::string_view COUNTDOWN_FORMAT = " ###";
constexpr std::string_view SHORT_LINE_FORMAT = " ###  \\          \\ &";
constexpr std::string_view LONG_LINE_FORMAT = " ###  \\          \\ &     &";

// The definition of the lines that a format text lays out. The program lays its three
// lines (the count-down, the Short line and the first line of a Long group) out by hand
// from their format texts' pieces rather than read the texts at every line; the tests hold
// those hand-laid lines to what this gives:
// LayOutNumber.GivesTheFormattersFieldForEveryValueAndWidth,
// Countdown.RowSixHoldsTheFormattersTextForEveryKindOfValue and
// WriteListing.FirstLinesAreTheFormattersLines.
// Raises 5 for a format text without fields, 13 for an item of the wrong kind.
Bytes formatFields(std::span<const Byte> format, std::span<const FieldItem> items);

// The widest number field a value of 16 bits needs beyond its places: "%-32768".
constexpr std::size_t MAX_NUMBER_FIELD = 7;
// A number field of `width` places (1 to MAX_NUMBER_FIELD) laid out into `out` as
// formatFields lays it out, the overflow mark and the grown field included, for the lines
// laid out by hand. Returns how many bytes it laid.
std::size_t layOutNumber(std::int16_t value, std::size_t width, std::span<Byte, MAX_NUMBER_FIELD> out);
