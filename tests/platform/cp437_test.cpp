// Code page 437 against Unicode: the table, the characters a UTF-8 terminal may type, the
// UTF-8 form of a name, and the locale check.
#include "platform/cp437.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

TEST(Cp437, TheCharactersThatMatter) {
  const struct {
    Byte byte;
    char32_t c;
  } cases[] = {
      // clang-format off
      {0x00, 0x0000}, {0x01, 0x263A}, {0x04, 0x2666}, {0x05, 0x2663}, {0x15, 0x00A7}, {0x1B, 0x2190},
      {0x20, U' '},   {0x41, U'A'},   {0x7E, U'~'},   {0x7F, 0x2302}, {0x80, 0x00C7}, {0x82, 0x00E9},
      {0x9E, 0x20A7}, {0xB3, 0x2502}, {0xC4, 0x2500}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xE6, 0x00B5},
      {0xFE, 0x25A0}, {0xFF, 0x00A0},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(unicodeOfCp437(c.byte), c.c) << "byte " << int(c.byte);
}

// Every byte has a character of its own, so the screen shows each byte as itself; only
// the characters of 0x80 to 0xFF and ASCII may be typed.
TEST(Cp437, EveryByteComesBackFromItsCharacter) {
  for (int b = 0; b < 256; ++b) {
    const Byte byte = static_cast<Byte>(b);
    const char32_t c = unicodeOfCp437(byte);
    EXPECT_EQ(cp437Of(c), std::optional<Byte>(byte)) << "byte " << b;
    const bool typeable = b >= 0x80 || (b >= 0x20 && b < 0x7F) || b == 0;
    EXPECT_EQ(typedCp437(c), typeable ? std::optional<Byte>(byte) : std::nullopt) << "byte " << b;
  }
  for (char32_t ascii = 0; ascii < 0x80; ++ascii) EXPECT_EQ(typedCp437(ascii), std::optional<Byte>(ascii));
  // Characters the code page lacks: the euro, beta (ß is its look-alike), a C1 control,
  // an emoji.
  for (char32_t lacking : {char32_t{0x20AC}, char32_t{0x03B2}, char32_t{0x0080}, char32_t{0x1F600}}) {
    EXPECT_EQ(cp437Of(lacking), std::nullopt) << std::hex << static_cast<unsigned>(lacking);
    EXPECT_EQ(typedCp437(lacking), std::nullopt) << std::hex << static_cast<unsigned>(lacking);
  }
}

TEST(Cp437, Utf8Forms) {
  const struct {
    char32_t c;
    std::string utf8;
  } cases[] = {
      {U'A', "A"},
      {0x00E9, "\xc3\xa9"},
      {0x07FF, "\xdf\xbf"},
      {0x0800, "\xe0\xa0\x80"},
      {0x2302, "\xe2\x8c\x82"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x1F600, "\xf0\x9f\x98\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      {0xD800, "\xef\xbf\xbd"},    // a surrogate has no UTF-8 form
      {0x110000, "\xef\xbf\xbd"},  // nor has a value past Unicode
  };
  for (const auto& c : cases) {
    Bytes out = {'>'};
    appendUtf8(out, c.c);
    EXPECT_EQ(textOf(out), ">" + c.utf8) << std::hex << static_cast<unsigned>(c.c);
  }
  EXPECT_EQ(textOf(utf8OfCp437(bytesOf("CAF\x82.LS"))), "CAF\xc3\xa9.LS");
  // clang-format off
  EXPECT_EQ(textOf(utf8OfCp437(bytesOf("\x01\x7f" "a\xe1\xff"))), "\x01\x7f" "a\xc3\x9f\xc2\xa0");
  // clang-format on
}

// The character set comes from LC_ALL, LC_CTYPE and LANG, in that order; the C library
// is left in the C locale either way.
TEST(Cp437, LocaleCheck) {
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "the C.UTF-8 locale is not installed";
  std::setlocale(LC_CTYPE, "C");
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  Saved saved[] = {{"LC_ALL", {}}, {"LC_CTYPE", {}}, {"LANG", {}}};
  for (Saved& s : saved)
    if (const char* v = std::getenv(s.name)) s.value = v;

  const struct {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool utf8;
  } cases[] = {
      // clang-format off
      {nullptr, nullptr, "C.UTF-8", true},
      {nullptr, "C.UTF-8", "C", true},
      {"C", "C.UTF-8", "C.UTF-8", false},
      {nullptr, nullptr, nullptr, false},
      {"no_SUCH.UTF-8", nullptr, nullptr, false},  // a locale that is not there is C
      // clang-format on
  };
  for (const auto& c : cases) {
    for (const auto& [name, value] : {std::pair{"LC_ALL", c.lcAll}, {"LC_CTYPE", c.lcCtype}, {"LANG", c.lang}}) {
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
    EXPECT_EQ(localeIsUtf8(), c.utf8) << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
                                      << (c.lang ? c.lang : "-");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  }
  for (const Saved& s : saved) {
    if (s.value)
      setenv(s.name, s.value->c_str(), 1);
    else
      unsetenv(s.name);
  }
}

}  // namespace
