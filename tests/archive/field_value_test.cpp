#include "archive/field_value.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "support/failure.h"

namespace {

struct Case {
  std::string field;
  int value;  // expected value when failure is -1
  int failure = -1;
};

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    int got = 0;
    int failure = failureOf([&] { got = fieldValue(bytesOf(c.field)); });
    EXPECT_EQ(failure, c.failure) << '"' << c.field << '"';
    if (c.failure == -1 && failure == -1) {
      EXPECT_EQ(got, c.value) << '"' << c.field << '"';
    }
  }
}

TEST(FieldValue, ReadsDecimalNumbersFromTheFront) {
  expectCases({
      // clang-format off
      {"", 0}, {"   ", 0}, {"ABC", 0}, {"-", 0}, {".", 0}, {"+", 0},
      {"42", 42}, {"  42", 42}, {"\t\n42", 42}, {" 57 ", 57}, {" 1", 1},
      {"+7", 7}, {"-7", -7}, {"- 5", -5}, {"+-5", 0},
      {"12  ABC", 12}, {"7X9", 7}, {" 1  *LYNX XVI BY WILL CORLEY", 1}, {" 21 ", 21},
      {"007", 7}, {"-0", 0}, {"32767", 32767}, {"-32768", -32768},
      {"1.2.3", 1}, {"5.", 5}, {"0.9", 1},
      // clang-format on
  });
}

TEST(FieldValue, SkipsBlanksAnywhereInADecimalNumber) {
  expectCases({
      // clang-format off
      {"4 2", 42}, {"1  5", 15}, {" 1 2", 12}, {"2 E1", 20}, {"1\r2", 12}, {"1 . 5", 2},
      {"1E 1", 10}, {"1E- 1", 0}, {"1 E 0 4", 10000}, {"3\t4\n5", 345},
      // clang-format on
  });
}

TEST(FieldValue, RoundsHalfToEven) {
  expectCases({
      // clang-format off
      {"2.5", 2}, {"3.5", 4}, {"-2.5", -2}, {"-3.5", -4}, {"0.5", 0}, {".5", 0}, {"1.5", 2},
      {"2.51", 3}, {"2.49", 2}, {"-0.4", 0}, {"32766.5", 32766}, {"-32768.5", -32768},
      {"32767.4", 32767}, {"-32768.4", -32768},
      // clang-format on
  });
}

TEST(FieldValue, ReadsExponents) {
  expectCases({
      // clang-format off
      {"1E3", 1000}, {"1d3", 1000}, {"1e3", 1000}, {"1D3", 1000}, {"1E", 1}, {"1E+2", 100},
      {"15E-1", 2}, {"25E-1", 2}, {"1.E2", 100}, {".5E1", 5}, {"0.00032767E8", 32767},
      {"1E-999999", 0}, {"-1E-999999", 0}, {"0E999999", 0}, {"1E-99999999999999999999", 0},
      {"3 DEMO", 3},
      // beyond the floating-point range or the 16-bit one
      {"1E999999", 0, 6}, {"-1E999999", 0, 6}, {"1E309", 0, 6}, {"1E99999999999999999999", 0, 6},
      {"32768", 0, 6}, {"32767.5", 0, 6}, {"-32768.6", 0, 6}, {"-32769", 0, 6}, {"1E5", 0, 6},
      {"99999999999999999999999999999", 0, 6},
      // clang-format on
  });
}

TEST(FieldValue, ReadsOtherBases) {
  expectCases({
      // clang-format off
      {"&H1F", 31}, {"&h1f", 31}, {"&17", 15}, {"&O17", 15}, {"&o17", 15}, {"&HFFFF", -1},
      {"&H8000", -32768}, {"&H7FFF", 32767}, {"&H", 0}, {"&", 0}, {"&9", 0}, {"&18", 1},
      {"  &H10", 16}, {"&H1G", 1}, {"&H 1", 0}, {"&O177777", -1}, {"&O200000", 0, 6}, {"&H0000FFFF", -1},
      // above 16 bits the value is kept, and so out of range
      {"&H10000", 0, 6}, {"&HFFFFFFFF", 0, 6}, {"&HFFFFFFFFF", 0, 6}, {"&H100000000", 0, 6},
      {"&H" + std::string(300, 'F'), 0, 6},
      // clang-format on
  });
}

TEST(FieldValue, TestsTypeMarks) {
  expectCases({
      // clang-format off
      {"12%", 12}, {"12 %", 12}, {"-32768%", -32768}, {"12!", 12}, {"12#", 12}, {"1.5!", 2},
      {"1E2#", 100}, {"12&", 12}, {"&HFFFF%", -1}, {"&H7FFF&", 32767}, {"12%%", 12}, {"12 ABC%", 12},
      {"1.5%", 0, 13}, {"1E2%", 0, 13}, {"1E%", 0, 13}, {"32768%", 0, 13}, {"1.5&", 0, 13},
      {"1E1&", 0, 13}, {"2147483648&", 0, 13}, {"&H10000%", 0, 13}, {"&H100000000&", 0, 13},
      {"1E999999%", 0, 13},
      // accepted marks leave values that are still tested for 16 bits
      {"40000!", 0, 6}, {"2147483647&", 0, 6}, {"&HFFFF&", 0, 6}, {"&HFFFFFFFF&", 0, 6},
      // clang-format on
  });
}

TEST(FieldValue, LooksAtTheFirst255BytesOfTheNumber) {
  const std::string zeros(253, '0');
  expectCases({
      // clang-format off
      {zeros + "12", 12},               // 255 bytes: every digit counts
      {zeros + "123", 12},              // the 256th byte is not looked at
      {"   " + zeros + "12", 12},       // the window starts at the number, after the blanks
      {std::string(252, '0') + "1.5%", 2},  // a mark past the window is not seen
      {"0." + std::string(252, '0') + "9", 0},
      {"1" + std::string(300, '0'), 0, 6},
      {std::string(300, '9'), 0, 6},
      {"0." + std::string(300, '0') + "1", 0},
      {"." + std::string(253, '0') + "1E999999", 0},  // the exponent lies past the window
      // clang-format on
  });
}

}  // namespace

namespace {

// A small repeatable generator for the random fields.
struct RandomNumbers {
  std::uint32_t seed;
  std::uint32_t operator()() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  }
};

// Fields made of the bytes that steer the reading, in every order: each one gives a value
// or failure 6 or 13, and nothing else (the sanitizer build looks for the rest).
TEST(FieldValue, GivesAValueOrItsFailureForAnyField) {
  const std::string alphabet = "0123456789.+-EeDdHhOo&%!# \t\n\rAFG9\xA0";
  RandomNumbers next{12345};
  for (int i = 0; i < 20000; ++i) {
    std::string field;
    const std::size_t length = next() % (i % 100 == 0 ? 400 : 24);
    for (std::size_t j = 0; j < length; ++j) field.push_back(alphabet[next() % alphabet.size()]);
    int failure = failureOf([&] { fieldValue(bytesOf(field)); });
    EXPECT_TRUE(failure == -1 || failure == 6 || failure == 13) << '"' << field << "\" " << failure;
  }
}

// Fields of spaces and digits only are read by a short way. A "!" behind such a field sends
// it the whole way (a single-precision mark that no whole number fails), so each field and
// the same field with the mark must give the same value or the same failure.
TEST(FieldValue, SpacesAndDigitsGiveWhatTheWholeReadingGives) {
  // clang-format off
  std::vector<std::string> fields = {"",      " ",     "0",      "7",     " 129 ", "255",   "1 2 9", "007",
                                     "32767", "32768", "40000",  "65536", "99999", "00000000032767",
                                     std::string(255, ' '), std::string(254, ' ') + "7",
                                     std::string(255, ' ') + "7", std::string(256, '0') + "1"};
  // clang-format on
  RandomNumbers next{99};
  for (int i = 0; i < 5000; ++i) {
    std::string field;
    for (std::uint32_t n = next() % 9; n > 0; --n) {
      const std::uint32_t pick = next() % 11;
      field.push_back(pick == 10 ? ' ' : static_cast<char>('0' + pick));
    }
    fields.push_back(field);
  }
  for (const std::string& field : fields) {
    int plain = 0, whole = 0;
    const int plainFailure = failureOf([&] { plain = fieldValue(bytesOf(field)); });
    const int wholeFailure = failureOf([&] { whole = fieldValue(bytesOf(field + "!")); });
    ASSERT_EQ(plainFailure, wholeFailure) << '"' << field << '"';
    ASSERT_EQ(plain, whole) << '"' << field << '"';
  }
}

// A whole number of up to ten digits is taken from its digits, any other number through
// strtod. The same number with ".0" behind it goes the strtod way, so the two must give
// the same value or the same failure; a "!" behind both (a mark that no number fails)
// keeps them from the reading of plain digits.
TEST(FieldValue, WholeNumbersGiveWhatStrtodGives) {
  std::vector<std::pair<std::string, std::string>> pairs = {
      // clang-format off
      {"0", "0.0"},           {"-7", "-7.0"},         {"+32767", "32767.0"},   {"-32768", "-32768.0"},
      {"32768", "32768.0"},   {"0032767", "32767.0"}, {"1 2 3", "123.0"},      {"9999999999", "9999999999.0"},
      {"0.5E1", "5.0"},       {"0.0312E4", "312.0"},  {"-.12345E5", "-12345.0"}, {"1200", "1200.0"}};
  // clang-format on
  RandomNumbers next{2026};
  for (int i = 0; i < 5000; ++i) {
    std::string number = next() % 3 == 0 ? "-" : "";
    for (std::uint32_t n = next() % 10 + 1; n > 0; --n) {
      const std::uint32_t pick = next() % 12;
      number.push_back(pick >= 10 ? (pick == 10 ? ' ' : '0') : static_cast<char>('0' + pick));
    }
    pairs.emplace_back(number, number + ".0");
  }
  for (const auto& pair : pairs) {
    const std::string& whole = pair.first;
    const std::string& decimal = pair.second;
    int fromDigits = 0, fromStrtod = 0;
    const int digitsFailure = failureOf([&] { fromDigits = fieldValue(bytesOf(whole + "!")); });
    const int strtodFailure = failureOf([&] { fromStrtod = fieldValue(bytesOf(decimal + "!")); });
    ASSERT_EQ(digitsFailure, strtodFailure) << '"' << whole << '"';
    ASSERT_EQ(fromDigits, fromStrtod) << '"' << whole << '"';
  }
}

}  // namespace
