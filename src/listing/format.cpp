#include "listing/format.h"

#include <cstdlib>
#include <span>

#include "base/bounded_bytes.h"
#include "base/ends.h"

namespace {

struct PendingField {
  bool pending = false;
  FieldKind kind = FieldKind::FIELD_NUMBER;
  std::size_t width = 0;  // places of a number field, characters of a fixed text field
};

// The laid-out line grows only through these, so that it never passes the byte-string limit.
void appendToLine(Bytes& line, std::span<const Byte> from) { appendBytes(line, from); }

void appendSpacesToLine(Bytes& line, std::size_t n) {
  if (n > MAX_BYTES - line.size()) raiseFailure(Failure::OUT_OF_RANGE);
  line.insert(line.end(), n, ' ');
}

void appendByteToLine(Bytes& line, Byte b) { appendToLine(line, std::span<const Byte>(&b, 1)); }

// Writes the literals from `at` up to the next field and moves `at` behind that field's
// marker. Literals are copied in runs, so a scan costs one pass over the text it covers.
PendingField scanToField(std::span<const Byte> format, std::size_t& at, Bytes& line) {
  const std::size_t end = format.size();
  std::size_t literalStart = at;
  PendingField field;
  while (at < end) {
    const Byte c = format[at];
    if (c == '#') {
      std::size_t run = at;
      while (run < end && format[run] == '#') ++run;
      field = {true, FieldKind::FIELD_NUMBER, run - at};
      appendToLine(line, format.subspan(literalStart, at - literalStart));
      at = run;
      return field;
    }
    if (c == '&') {
      field = {true, FieldKind::FIELD_WHOLE_TEXT, 0};
      appendToLine(line, format.subspan(literalStart, at - literalStart));
      at += 1;
      return field;
    }
    if (c == '\\') {
      std::size_t close = at + 1;
      while (close < end && format[close] == ' ') ++close;
      if (close < end && format[close] == '\\') {
        field = {true, FieldKind::FIELD_FIXED_TEXT, close - at + 1};
        appendToLine(line, format.subspan(literalStart, at - literalStart));
        at = close + 1;
        return field;
      }
      // A backslash without its partner is an ordinary character; the spaces behind it
      // are literals too and are taken by the same run.
    }
    ++at;
  }
  appendToLine(line, format.subspan(literalStart, at - literalStart));
  return field;
}

void putNumber(Bytes& line, std::int16_t value, std::size_t width) {
  // The magnitude is taken in 32 bits, where -32768 has its positive counterpart.
  std::int32_t magnitude = std::abs(static_cast<std::int32_t>(value));
  Byte digits[8];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<Byte>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  const bool negative = value < 0;
  const std::size_t needed = count + (negative ? 1 : 0);
  if (needed <= width)
    appendSpacesToLine(line, width - needed);
  else
    appendByteToLine(line, OVERFLOW_MARK);  // a number is never cut: the field grows instead
  if (negative) appendByteToLine(line, '-');
  for (std::size_t i = count; i > 0; --i) appendByteToLine(line, digits[i - 1]);
}

void putFixedText(Bytes& line, std::span<const Byte> text, std::size_t width) {
  if (text.size() >= width) {
    appendToLine(line, text.first(width));
  } else {
    appendToLine(line, text);
    appendSpacesToLine(line, width - text.size());
  }
}

}  // namespace

std::size_t layOutNumber(std::int16_t value, std::size_t width, std::span<Byte, MAX_NUMBER_FIELD> out) {
  // Three places and a count from 0 to 999, as nearly every block count of a listing and
  // every count-down number is, laid out digit by digit without working out the length:
  // 2.6 % fewer instructions an entry on an archive of many one-block entries, Short.
  // LayOutNumber.GivesTheFormattersFieldForEveryValueAndWidth holds it to the formatter.
  if (width == 3 && value >= 0 && value < 1000) {
    const int hundreds = value / 100;
    const int tens = value / 10 % 10;
    out[0] = value >= 100 ? static_cast<Byte>('0' + hundreds) : Byte{' '};
    out[1] = value >= 10 ? static_cast<Byte>('0' + tens) : Byte{' '};
    out[2] = static_cast<Byte>('0' + value % 10);
    return 3;
  }
  // The number's length is known first, so that the digits go straight to their places,
  // from the right.
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  const std::size_t digits = magnitude >= 10000  ? 5
                             : magnitude >= 1000 ? 4
                             : magnitude >= 100  ? 3
                             : magnitude >= 10   ? 2
                                                 : 1;
  const std::size_t needed = digits + (value < 0 ? 1 : 0);
  std::size_t length = 0;
  if (needed <= width) {
    for (; length < width - needed; ++length) out[length] = ' ';
  } else {
    out[length++] = OVERFLOW_MARK;
  }
  if (value < 0) out[length++] = '-';
  length += digits;
  Byte* at = out.data() + length;
  do {
    *--at = static_cast<Byte>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  return length;
}

Bytes formatFields(std::span<const Byte> format, std::span<const FieldItem> items) {
  Bytes line;
  std::size_t expected = format.size();
  for (const FieldItem& item : items)
    if (const auto* text = std::get_if<std::span<const Byte>>(&item)) expected += text->size();
  line.reserve(expected < MAX_BYTES ? expected : MAX_BYTES);

  if (format.empty()) raiseFailure(Failure::OUT_OF_RANGE);
  std::size_t at = 0;
  PendingField field = scanToField(format, at, line);
  if (!field.pending) raiseFailure(Failure::OUT_OF_RANGE);

  for (const FieldItem& item : items) {
    if (!field.pending) {
      // More items than fields: the format text starts over for the next ones.
      at = 0;
      field = scanToField(format, at, line);
    }
    const auto* text = std::get_if<std::span<const Byte>>(&item);
    if ((field.kind == FieldKind::FIELD_NUMBER) != (text == nullptr)) raiseFailure(Failure::TYPE_MARK);
    switch (field.kind) {
      case FieldKind::FIELD_NUMBER: putNumber(line, std::get<std::int16_t>(item), field.width); break;
      case FieldKind::FIELD_FIXED_TEXT: putFixedText(line, *text, field.width); break;
      case FieldKind::FIELD_WHOLE_TEXT: appendToLine(line, *text); break;
    }
    field = scanToField(format, at, line);
  }
  // A field still pending and whatever stands behind it stay out of the line.
  return line;
}
