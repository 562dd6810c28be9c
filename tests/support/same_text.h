// A comparison of long texts (listings, transcripts, archives) whose failure prints a few
// lines: where the two first part, and a short stretch of each around that place, rather
// than both texts whole, as EXPECT_EQ would.
//   EXPECT_PRED_FORMAT2(sameText, actual, expected);
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/basics.h"

namespace same_text {

// How much of each text is shown on either side of the first difference.
constexpr std::size_t SHOWN_BEFORE = 40;
constexpr std::size_t SHOWN_AFTER = 60;

// Bytes `from` to `from + n` of a text in C escapes, with "..." where the text goes on.
inline std::string stretch(std::string_view text, std::size_t from, std::size_t n) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string shown = from > 0 ? "..." : "";
  shown += '"';
  for (const char c : text.substr(std::min(from, text.size()), n)) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\r')
      shown += "\\r";
    else if (c == '\n')
      shown += "\\n";
    else if (c == '"' || c == '\\')
      shown += std::string("\\") + c;
    else if (b >= 0x20 && b < 0x7F)
      shown += c;
    else
      shown += std::string("\\x") + HEX[b >> 4] + HEX[b & 15];
  }
  shown += '"';
  if (from + n < text.size()) shown += "...";
  return shown;
}

}  // namespace same_text

inline ::testing::AssertionResult sameText(const char* actualExpression, const char* expectedExpression,
                                           std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  const std::size_t common = std::min(actual.size(), expected.size());
  const std::size_t at = static_cast<std::size_t>(
      std::mismatch(actual.begin(), actual.begin() + static_cast<std::ptrdiff_t>(common), expected.begin()).first -
      actual.begin());
  const std::string_view before = actual.substr(0, at);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t lineStart = before.rfind('\n');
  const std::size_t column = 1 + at - (lineStart == std::string_view::npos ? 0 : lineStart + 1);
  const std::size_t from = at > same_text::SHOWN_BEFORE ? at - same_text::SHOWN_BEFORE : 0;
  const std::size_t n = at - from + same_text::SHOWN_AFTER;
  return ::testing::AssertionFailure() << actualExpression << " (" << actual.size() << " bytes) and "
                                       << expectedExpression << " (" << expected.size()
                                       << " bytes) first differ at byte " << at << " (line " << line << ", column "
                                       << column << "):\n  actual:   " << same_text::stretch(actual, from, n)
                                       << "\n  expected: " << same_text::stretch(expected, from, n);
}

inline ::testing::AssertionResult sameText(const char* actualExpression, const char* expectedExpression,
                                           std::span<const Byte> actual, std::span<const Byte> expected) {
  const auto asText = [](std::span<const Byte> bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  return sameText(actualExpression, expectedExpression, asText(actual), asText(expected));
}
