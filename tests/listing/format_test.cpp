/*
 * Checks formatFields against lines and failure numbers written out by hand, and then checks
 * layOutNumber against formatFields. A case holds its items as numbers or strings; the helper
 * formatted turns them into the field items that the formatter takes and returns the finished
 * bytes. In a format, a run of # is a number field, two backslashes with nothing but spaces
 * between them are a text field of that width, and & takes a text whole. Items fill the fields
 * from left to right.
 */
#include "listing/format.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "support/failure.h"
#include "support/text.h"

namespace {

// An item as a case writes it: a number, or a text that the case itself holds.
using CaseItem = std::variant<std::int16_t, std::string>;
// The parameter type turns an int literal into the 16-bit alternative of the variant before the
// case stores it.
CaseItem num(std::int16_t value) { return value; }
CaseItem text(const std::string& value) { return value; }

// The case's format text laid out with its items, their texts held here for the call.
Bytes formatted(const std::string& format, const std::vector<CaseItem>& items) {
  std::vector<Bytes> texts;
  // The spans in fields point into these texts. With the room reserved, push_back never moves a
  // text that already has a span, and the texts must live until formatFields returns.
  texts.reserve(items.size());
  std::vector<FieldItem> fields;
  for (const CaseItem& item : items) {
    if (const auto* value = std::get_if<std::int16_t>(&item)) {
      fields.emplace_back(*value);
    } else {
      texts.push_back(bytesOf(std::get<std::string>(item)));
      fields.emplace_back(std::span<const Byte>(texts.back()));
    }
  }
  return formatFields(bytesOf(format), fields);
}

struct FormatCase {
  const char* what;
  std::string format;
  std::vector<CaseItem> items;
  std::string expected;
};

const std::string COUNTDOWN(COUNTDOWN_FORMAT);
const std::string SHORT_LINE(SHORT_LINE_FORMAT);
const std::string LONG_LINE(LONG_LINE_FORMAT);

TEST(FormatFields, LaysOutItemsByTheFormatText) {
  // clang-format off
  const FormatCase cases[] = {
      {"count-down 7", COUNTDOWN, {num(7)}, "   7"},
      {"count-down 0", COUNTDOWN, {num(0)}, "   0"},
      {"count-down 42", COUNTDOWN, {num(42)}, "  42"},
      {"count-down 999", COUNTDOWN, {num(999)}, " 999"},
      {"count-down 1000 overflows", COUNTDOWN, {num(1000)}, " %1000"},
      {"count-down 32767 overflows", COUNTDOWN, {num(32767)}, " %32767"},
      {"count-down -5", COUNTDOWN, {num(-5)}, "  -5"},
      {"count-down -12", COUNTDOWN, {num(-12)}, " -12"},
      {"count-down -123 overflows", COUNTDOWN, {num(-123)}, " %-123"},
      {"count-down -32768 overflows", COUNTDOWN, {num(-32768)}, " %-32768"},
      {"number field of one place", "#", {num(9)}, "9"},
      {"one place, two digits", "#", {num(10)}, "%10"},
      {"one place, negative", "#", {num(-1)}, "%-1"},
      {"-32768 fits six places", "[######]", {num(-32768)}, "[-32768]"},
      {"-32768 in five places", "[#####]", {num(-32768)}, "[%-32768]"},
      {"Short line", SHORT_LINE, {num(23), text("SYNTHPOP"), text(".MUS.STR    .PIC")},
       "  23  SYNTHPOP     .MUS.STR    .PIC"},
      {"Long line", LONG_LINE,
       {num(15), text("RIVERBOAT"), text(".MUS    .WDS    "), text("WALTZ IN C MAJOR")},
       "  15  RIVERBOAT    .MUS    .WDS         WALTZ IN C MAJOR"},
      {"Long line, empty text keeps its five spaces", LONG_LINE,
       {num(15), text("RIVERBOAT"), text(".MUS    .WDS    "), text("")},
       "  15  RIVERBOAT    .MUS    .WDS         "},
      {"Short line, overflow moves the rest right", SHORT_LINE,
       {num(1234), text(""), text(".MUS            ")},
       " %1234  " + std::string(12, ' ') + " .MUS            "},
      {"fixed text of its width", "\\          \\", {text("ABCDEFGHIJKL")}, "ABCDEFGHIJKL"},
      {"fixed text cut to its width", "\\          \\", {text("ABCDEFGHIJKLM")}, "ABCDEFGHIJKL"},
      {"fixed text padded", "\\          \\", {text("")}, std::string(12, ' ')},
      {"fixed text of width 2", "[\\\\]", {text("ABC")}, "[AB]"},
      {"whole text of any length", "<&>", {text(std::string(600, 'x'))}, "<" + std::string(600, 'x') + ">"},
      {"single item: pending field left out", SHORT_LINE, {num(5)}, "   5  "},
      {"fewer items: literals up to the first empty field", "a#b&c", {num(1)}, "a1b"},
      {"two items reuse the format", COUNTDOWN, {num(1), num(2)}, "   1   2"},
      {"more items: literals behind the last field each time", "<#>", {num(1), num(2), num(3)},
       "<1><2><3>"},
      {"more items: mixed kinds restart at the first field", "#:&;", {num(1), text("A"), num(2), text("B")},
       "1:A;2:B;"},
      {"lone backslash is a literal", "\\ x#", {num(3)}, "\\ x3"},
      {"backslash before a number field", "\\#", {num(4)}, "\\4"},
      {"backslash at the end is a literal", "#\\", {num(6)}, "6\\"},
      {"backslash, spaces, then the end", "#\\   ", {num(6)}, "6\\   "},
      {"unpaired backslash, then a pair", "\\x\\ \\", {text("ABCDE")}, "\\xABC"},
  };
  // clang-format on
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(textOf(formatted(c.format, c.items)), c.expected);
  }
}

struct FailureCase {
  const char* what;
  std::string format;
  std::vector<CaseItem> items;
  int number;
};

// Failure 5 stands for a format without any field to take an item and for a line that grows too
// long, failure 13 for an item of the wrong kind. The kind is checked again after a restart: the
// second item of "#" meets the same number field.
TEST(FormatFields, RaisesFailuresForBadFormatsAndItems) {
  // One such text fits a byte string, two in a row make 40,000 bytes and do not.
  const std::string big(20000, 'y');
  const FailureCase cases[] = {
      {"empty format", "", {num(1)}, 5},
      {"no field", "abc", {num(1)}, 5},
      {"only unpaired backslashes", "\\ x\\", {num(1)}, 5},
      {"text for a number field", COUNTDOWN, {text("7")}, 13},
      {"number for a fixed text field", SHORT_LINE, {num(1), num(2)}, 13},
      {"number for a whole text field", "&", {num(1)}, 13},
      {"wrong kind after the format restarts", "#", {num(1), text("x")}, 13},
      {"line longer than a byte string can be", "&&", {text(big), text(big)}, 5},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failureOf([&] { formatted(c.format, c.items); }), c.number);
  }
}

// The lines laid out without the formatter take their number from layOutNumber: it must
// give the formatter's bytes for every 16-bit value in fields of every width it serves.
TEST(LayOutNumber, GivesTheFormattersFieldForEveryValueAndWidth) {
  for (std::size_t width = 1; width <= MAX_NUMBER_FIELD; ++width) {
    const Bytes format(width, '#');
    // The counter is an int because a 16-bit one could never pass 32,767 and the loop would not
    // end.
    for (int v = -32768; v <= 32767; ++v) {
      const auto value = static_cast<std::int16_t>(v);
      // The array has the full size for narrow fields too, since an overflowing number is longer
      // than its field: -32768 in one place takes the seven bytes of %-32768.
      std::array<Byte, MAX_NUMBER_FIELD> out;
      const std::size_t length = layOutNumber(value, width, out);
      const FieldItem item = value;
      // Bytes behind the returned length are never set, so they stay out of the comparison. The
      // fatal form stops at the first difference instead of reporting up to 65,536 per width.
      ASSERT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length)),
                formatFields(format, std::span<const FieldItem>(&item, 1)))
          << "width " << width << ", " << v;
    }
  }
}

}  // namespace
