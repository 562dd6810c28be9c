// Song texts made from, and read back as, plain strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/catalogue_table.h"
#include "support/text.h"

// A text of the given lines, up to MAX_TEXT_LINES of them; the lines after them are empty.
inline SongText songTextOf(const std::vector<std::string>& lines) {
  SongText text;
  for (std::size_t k = 0; k < MAX_TEXT_LINES; ++k) {
    if (k < lines.size()) text.lines.insert(text.lines.end(), lines[k].begin(), lines[k].end());
    text.lineEnds[k] = static_cast<std::uint16_t>(text.lines.size());
  }
  return text;
}

inline std::string lineText(const SongText& text, std::size_t k) { return textOf(textLine(text, k)); }
