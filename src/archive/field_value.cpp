#include "archive/field_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/ends.h"

namespace {

// Only this many bytes from the number's start on take part in it.
constexpr std::size_t NUMBER_WINDOW = 255;
// An exponent is gathered up to this size; anything larger is far beyond every range.
constexpr int EXPONENT_CAP = 1000000;
// Decimal numbers of 10^MAX_DIGITS or more are beyond every range that a mark or the
// 16-bit result accepts; smaller ones are worked out exactly enough in a double.
constexpr int MAX_DIGITS = 10;
// Gathered digits of another base saturate here: a value of more than 32 bits.
constexpr std::uint64_t BEYOND_32_BITS = 0x100000000ull;

struct Reader {
  const Byte* at;
  const Byte* end;
};

constexpr int NO_BYTE = -1;

int peek(const Reader& r) { return r.at < r.end ? *r.at : NO_BYTE; }

bool isLeadingBlank(int c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isBlank(int c) { return isLeadingBlank(c) || c == '\r'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

void skipBlanks(Reader& r) {
  while (isBlank(peek(r))) ++r.at;
}

// The value of c as a digit of base 16 or 8, or -1.
int baseDigit(int c, int base) {
  int d = -1;
  if (isDigit(c)) d = c - '0';
  else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  return d < base ? d : -1;
}

bool fits(double value, double low, double high) { return value >= low && value <= high; }

// A type mark directly after the number (blanks between allowed), or NO_BYTE.
int takeMark(Reader& r) {
  skipBlanks(r);
  int c = peek(r);
  if (c == '!' || c == '#' || c == '%' || c == '&') {
    ++r.at;
    return c;
  }
  return NO_BYTE;
}

// The value as a whole number; failure 6 when it does not fit 16 bits.
std::int16_t sixteenBits(double value) {
  if (!fits(value, -32768.0, 32767.0)) raiseFailure(Failure::NUMBER_TOO_LARGE);
  return static_cast<std::int16_t>(value);
}

// "&H..." or "&O..." or "&..." after the "&": digits gathered into 32 bits.
std::int16_t baseValue(Reader& r) {
  int base = 8;
  int c = peek(r);
  if (c == 'H' || c == 'h') {
    base = 16;
    ++r.at;
  } else if (c == 'O' || c == 'o') {
    ++r.at;
  }
  std::uint64_t gathered = 0;
  for (int d; (d = baseDigit(peek(r), base)) >= 0; ++r.at)
    gathered = std::min(gathered * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d), BEYOND_32_BITS);

  const int mark = takeMark(r);
  if (mark == '&' && gathered >= BEYOND_32_BITS) raiseFailure(Failure::TYPE_MARK);
  // Up to 16 bits the digits are a two's-complement pattern, unless the mark asks for 32.
  double value = mark != '&' && gathered <= 0xFFFF ? wrap16(static_cast<std::int32_t>(gathered))
                                                   : static_cast<double>(gathered);
  if (mark == '%' && !fits(value, -32768.0, 32767.0)) raiseFailure(Failure::TYPE_MARK);
  return sixteenBits(value);
}

// Rounds to the nearest whole number, a tie going to the even one, whatever the
// floating-point environment's rounding mode.
double roundHalfEven(double value) {
  double whole = std::floor(value);
  double rest = value - whole;
  // Odd when halving it leaves a fraction; every step is exact for a whole double.
  const bool odd = whole - 2.0 * std::floor(whole / 2.0) != 0.0;
  if (rest > 0.5 || (rest == 0.5 && odd)) whole += 1.0;
  return whole;
}

std::int16_t decimalValue(Reader& r) {
  bool negative = false;
  skipBlanks(r);
  if (peek(r) == '+' || peek(r) == '-') {
    negative = peek(r) == '-';
    ++r.at;
  }
  // The significant digits, and where the point stands among them: the number is
  // 0.digits times 10 to the power of `scale`.
  // At most the window's bytes are digits, so they fit on the stack.
  char digits[NUMBER_WINDOW];
  std::size_t count = 0;
  int scale = 0;
  bool point = false;
  for (;;) {
    skipBlanks(r);
    int c = peek(r);
    if (isDigit(c)) {
      if (count > 0 || c != '0') digits[count++] = static_cast<char>(c);
      if (!point && count > 0) ++scale;
      if (point && count == 0) --scale;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    ++r.at;
  }

  bool exponentWritten = false;
  int exponent = 0;
  int c = peek(r);
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    exponentWritten = true;
    ++r.at;
    skipBlanks(r);
    bool exponentNegative = false;
    if (peek(r) == '+' || peek(r) == '-') {
      exponentNegative = peek(r) == '-';
      ++r.at;
    }
    for (;;) {
      skipBlanks(r);
      if (!isDigit(peek(r))) break;
      exponent = std::min(exponent * 10 + (peek(r) - '0'), EXPONENT_CAP);
      ++r.at;
    }
    if (exponentNegative) exponent = -exponent;
  }

  // The power of ten just above the number's size: scale is at most the window's size.
  const int size = scale + exponent;
  const bool huge = count > 0 && size > MAX_DIGITS;
  double value = 0.0;
  if (count > 0 && !huge && size >= -1) {
    if (size == static_cast<int>(count)) {
      // A whole number of at most ten digits, the usual field: exact as it stands.
      std::int64_t whole = 0;
      for (std::size_t k = 0; k < count; ++k) whole = whole * 10 + (digits[k] - '0');
      value = static_cast<double>(whole);
    } else {
      // Built in the C locale's form and read with the C library's correctly rounded strtod.
      // The program never sets LC_NUMERIC, so the decimal point is always the dot; and the
      // C library's reader needs no second library loaded at every start, as the C++
      // library's floating-point from_chars does (it sets the rounding mode through libm).
      char text[NUMBER_WINDOW + 16] = {'0', '.'};
      std::copy(digits, digits + count, text + 2);
      char* end = text + 2 + count;
      *end++ = 'e';
      end = std::to_chars(end, text + sizeof text - 1, size).ptr;
      *end = '\0';
      value = std::strtod(text, nullptr);
    }
    if (negative) value = -value;
  }
  // Below 0.01 the number rounds to 0 whatever its digits; it stays 0 here.

  const int mark = takeMark(r);
  const bool whole = !point && !exponentWritten && !huge;
  if (mark == '%' && !(whole && fits(value, -32768.0, 32767.0))) raiseFailure(Failure::TYPE_MARK);
  if (mark == '&' && !(whole && fits(value, -2147483648.0, 2147483647.0))) raiseFailure(Failure::TYPE_MARK);
  if (huge) raiseFailure(Failure::NUMBER_TOO_LARGE);
  return sixteenBits(roundHalfEven(value));
}

}  // namespace

// The usual field, spaces and digits only and no longer than the window: its value
// straight away, as decimalValue would read it. Anything else (a sign, a point, an
// exponent, a type mark, another blank, a value beyond 16 bits) is left to the full
// reading: false.
bool plainFieldValue(std::span<const Byte> field, std::int16_t& value) {
  if (field.size() > NUMBER_WINDOW) return false;
  std::int32_t gathered = 0;
  for (const Byte c : field) {
    if (isDigit(c)) {
      gathered = gathered * 10 + (c - '0');
      if (gathered > 32767) return false;
    } else if (c != ' ') {
      return false;
    }
  }
  value = static_cast<std::int16_t>(gathered);
  return true;
}


std::int16_t fieldValue(std::span<const Byte> field) {
  if (std::int16_t value; plainFieldValue(field, value)) return value;
  const Byte* at = field.data();
  const Byte* end = at + field.size();
  while (at < end && isLeadingBlank(*at)) ++at;
  Reader r{at, at + std::min(NUMBER_WINDOW, static_cast<std::size_t>(end - at))};
  if (peek(r) == '&') {
    ++r.at;
    return baseValue(r);
  }
  return decimalValue(r);
}
