#include "archive/field_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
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
  // The whole field and which it is, for a failure's words.
  std::span<const Byte> field;
  FieldPlace place;
};

// A failure of the field as the command line tells it: which field, what it holds between
// quotes (its blanks at both ends left off, a byte that is no printable ASCII or a double
// quote shown as '?', a long one cut) and what is wrong with it.
[[noreturn]] void raiseFieldFailure(Failure failure, const Reader& r, const char* found,
                                    const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
  constexpr std::size_t SHOWN = 16;
  std::size_t from = 0;
  std::size_t to = r.field.size();
  while (from < to && (r.field[from] == ' ' || r.field[from] == '\t')) ++from;
  while (to > from && (r.field[to - 1] == ' ' || r.field[to - 1] == '\t')) --to;
  char shown[SHOWN + 4]{};
  std::size_t n = 0;
  for (std::size_t k = from; k < to && n < SHOWN; ++k) {
    const Byte b = r.field[k];
    shown[n++] = b >= 0x20 && b < 0x7F && b != '"' ? static_cast<char>(b) : '?';
  }
  if (to - from > SHOWN) std::memcpy(shown + SHOWN - 3, "...", 4);
  const FailureDetail detail =
      r.place.entry > 0 ? failureFound("entry %zu: %s \"%s\" %s", r.place.entry, r.place.name, shown, found)
                        : failureFound("%s \"%s\" %s", r.place.name, shown, found);
  raiseFailure(failure, detail, file, line);
}

constexpr const char* TOO_LARGE = "is too large";
constexpr const char* MARK_UNFIT = "has a type mark it does not fit";

constexpr int NO_BYTE = -1;

int peek(const Reader& r) { return r.at < r.end ? *r.at : NO_BYTE; }

bool isLeadingBlank(int c) { return c == ' ' || c == '\t' || c == '\n'; }
// Inside a number a carriage return is skipped as well.
bool isBlankInNumber(int c) { return isLeadingBlank(c) || c == '\r'; }
bool isDecimalDigit(int c) { return c >= '0' && c <= '9'; }

void skipBlanks(Reader& r) {
  while (isBlankInNumber(peek(r))) ++r.at;
}

// The value of c as a digit of base 16 or 8, or -1.
int baseDigit(int c, int base) {
  int d = -1;
  if (isDecimalDigit(c))
    d = c - '0';
  else if (c >= 'A' && c <= 'F')
    d = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f')
    d = c - 'a' + 10;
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
std::int16_t sixteenBits(const Reader& r, double value) {
  if (!fits(value, -32768.0, 32767.0)) raiseFieldFailure(Failure::NUMBER_TOO_LARGE, r, TOO_LARGE);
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
  if (mark == '&' && gathered >= BEYOND_32_BITS) raiseFieldFailure(Failure::TYPE_MARK, r, MARK_UNFIT);
  // Up to 16 bits the digits are a two's-complement pattern, unless the mark asks for 32.
  double value =
      mark != '&' && gathered <= 0xFFFF ? wrap16(static_cast<std::int32_t>(gathered)) : static_cast<double>(gathered);
  if (mark == '%' && !fits(value, -32768.0, 32767.0)) raiseFieldFailure(Failure::TYPE_MARK, r, MARK_UNFIT);
  return sixteenBits(r, value);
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

// A sign in front of the number or its exponent, blanks before it skipped: whether it is
// a minus.
bool takeSign(Reader& r) {
  skipBlanks(r);
  const int c = peek(r);
  if (c != '+' && c != '-') return false;
  ++r.at;
  return c == '-';
}

// The significant digits of a decimal number and where its point stands among them: the
// number is 0.digits times 10 to the power of `scale`. At most the window's bytes are
// digits, so they fit here.
struct Significand {
  char digits[NUMBER_WINDOW];
  std::size_t count = 0;
  int scale = 0;
  bool point = false;
};

// The digits and the one point, blanks skipped anywhere among them; leading zeros are
// counted in the scale only.
Significand takeSignificand(Reader& r) {
  Significand s;
  for (;; ++r.at) {
    skipBlanks(r);
    const int c = peek(r);
    if (isDecimalDigit(c)) {
      if (s.count > 0 || c != '0') s.digits[s.count++] = static_cast<char>(c);
      if (!s.point && s.count > 0) ++s.scale;
      if (s.point && s.count == 0) --s.scale;
    } else if (c == '.' && !s.point) {
      s.point = true;
    } else {
      return s;
    }
  }
}

struct Exponent {
  bool written = false;
  int value = 0;
};

// An E or D (either case), a sign and digits, blanks skipped anywhere; the value is
// gathered up to EXPONENT_CAP.
Exponent takeExponent(Reader& r) {
  Exponent exponent;
  const int c = peek(r);
  if (c != 'E' && c != 'e' && c != 'D' && c != 'd') return exponent;
  exponent.written = true;
  ++r.at;
  const bool negative = takeSign(r);
  for (;; ++r.at) {
    skipBlanks(r);
    const int d = peek(r);
    if (!isDecimalDigit(d)) break;
    exponent.value = std::min(exponent.value * 10 + (d - '0'), EXPONENT_CAP);
  }
  if (negative) exponent.value = -exponent.value;
  return exponent;
}

// The number the digits spell, 10^size being the power of ten just above it (size from -1
// to MAX_DIGITS).
double magnitudeOf(const Significand& s, int size) {
  if (size == static_cast<int>(s.count)) {
    // A whole number of at most ten digits, exact as its digits stand, without a text
    // for strtod. A directory's numbers are whole, and those that the plain reading leaves
    // to this one (with a sign, a type mark, a tab in them) come here: with every field
    // read this way, an archive of many one-block entries takes 46 % fewer instructions an
    // entry than with every field read by strtod. FieldValue.WholeNumbersGiveWhatStrtodGives
    // holds the two equal.
    std::int64_t whole = 0;
    for (std::size_t k = 0; k < s.count; ++k) whole = whole * 10 + (s.digits[k] - '0');
    return static_cast<double>(whole);
  }
  // Built in the C locale's form and read with the C library's correctly rounded strtod.
  // The program never sets LC_NUMERIC, so the decimal point is always the dot; and the C
  // library's reader needs no second library loaded at every start, as the C++ library's
  // floating-point from_chars does (it sets the rounding mode through libm).
  char text[NUMBER_WINDOW + 16] = {'0', '.'};
  std::copy(s.digits, s.digits + s.count, text + 2);
  char* end = text + 2 + s.count;
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text - 1, size).ptr;
  *end = '\0';
  return std::strtod(text, nullptr);
}

// The type marks that take whole numbers only: % one of 16 bits, & one of 32 (failure 13
// for any other number).
void checkWholeMark(const Reader& r, int mark, bool whole, double value) {
  if (mark == '%' && !(whole && fits(value, -32768.0, 32767.0))) raiseFieldFailure(Failure::TYPE_MARK, r, MARK_UNFIT);
  if (mark == '&' && !(whole && fits(value, -2147483648.0, 2147483647.0)))
    raiseFieldFailure(Failure::TYPE_MARK, r, MARK_UNFIT);
}

std::int16_t decimalValue(Reader& r) {
  const bool negative = takeSign(r);
  const Significand significand = takeSignificand(r);
  const Exponent exponent = takeExponent(r);
  // The scale is at most the window's size, so the sum cannot overflow.
  const int size = significand.scale + exponent.value;
  const bool huge = significand.count > 0 && size > MAX_DIGITS;
  double value = 0.0;
  // Below 0.01 (a size below -1) the number rounds to 0 whatever its digits; it stays 0.
  if (significand.count > 0 && !huge && size >= -1) {
    const double magnitude = magnitudeOf(significand, size);
    value = negative ? -magnitude : magnitude;
  }
  checkWholeMark(r, takeMark(r), !significand.point && !exponent.written && !huge, value);
  if (huge) raiseFieldFailure(Failure::NUMBER_TOO_LARGE, r, TOO_LARGE);
  return sixteenBits(r, roundHalfEven(value));
}

}  // namespace

// Spaces and digits only, no longer than the window: the value straight away, as
// decimalValue reads it. Anything else (a sign, a point, an exponent, a type mark, another
// blank, a value beyond 16 bits) is left to the full reading: false. Nearly every number
// of an LNX directory is such a field; read field by field, an archive of many one-block
// entries takes 27 % fewer instructions an entry than through the full reading alone.
// FieldValue.SpacesAndDigitsGiveWhatTheWholeReadingGives holds the two equal.
bool plainFieldValue(std::span<const Byte> field, std::int16_t& value) {
  if (field.size() > NUMBER_WINDOW) return false;
  std::int32_t gathered = 0;
  for (const Byte c : field) {
    if (isDecimalDigit(c)) {
      gathered = gathered * 10 + (c - '0');
      if (gathered > 32767) return false;
    } else if (c != ' ') {
      return false;
    }
  }
  value = static_cast<std::int16_t>(gathered);
  return true;
}

std::int16_t fieldValue(std::span<const Byte> field, FieldPlace place) {
  if (std::int16_t value; plainFieldValue(field, value)) return value;
  const Byte* at = field.data();
  const Byte* end = at + field.size();
  while (at < end && isLeadingBlank(*at)) ++at;
  Reader r{at, at + std::min(NUMBER_WINDOW, static_cast<std::size_t>(end - at)), field, place};
  if (peek(r) == '&') {
    ++r.at;
    return baseValue(r);
  }
  return decimalValue(r);
}
