/*
 * Turns a UTF-8 host file name into the form a listing shows, in UTF-8 or as one code page 437
 * byte a character. shownName decodes it through utf8CharacterAt, and shownCharacters counts the
 * result, so both need the same `utf8` choice.
 */
#include "listing/shown_name.h"

#include "platform/cp437.h"

namespace {

constexpr Byte UNSHOWN = '?';

bool isContinuation(Byte b) { return (b & 0xC0) == 0x80; }

}  // namespace

// `at` must be inside the text. On 0, `c` may be unset or half built and must not be used.
std::size_t utf8CharacterAt(std::span<const Byte> text, std::size_t at, char32_t& c) {
  const Byte first = text[at];
  if (first < 0x80) {
    c = first;
    return 1;
  }
  std::size_t length;
  char32_t least;  // the smallest value of that length: below it a form is overlong
  if ((first & 0xE0) == 0xC0) {
    length = 2, least = 0x80, c = first & 0x1Fu;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, least = 0x800, c = first & 0x0Fu;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, least = 0x10000, c = first & 0x07u;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if (!isContinuation(text[at + k])) return 0;
    // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    c = (c << 6) | (text[at + k] & 0x3Fu);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

Bytes shownName(std::span<const Byte> hostName, bool utf8) {
  Bytes shown;
  shown.reserve(hostName.size());
  for (std::size_t at = 0; at < hostName.size();) {
    char32_t c;
    const std::size_t length = utf8CharacterAt(hostName, at, c);
    if (length == 0) {
      // One mark for each undecodable byte, not for each broken character.
      shown.push_back(UNSHOWN);
      ++at;
      continue;
    }
    if (!utf8) {
      const std::optional<Byte> b = c < 0x80 ? std::optional<Byte>(static_cast<Byte>(c)) : cp437Of(c);
      shown.push_back(b ? *b : UNSHOWN);
    } else if (c < 0x20 || c == 0x7F) {
      appendCellUtf8(shown, static_cast<Byte>(c));
    } else {
      shown.insert(shown.end(), hostName.begin() + static_cast<std::ptrdiff_t>(at),
                   hostName.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    at += length;
  }
  return shown;
}

std::size_t shownCharacters(std::span<const Byte> shown, bool utf8) {
  if (!utf8) return shown.size();
  std::size_t n = 0;
  // Every character has exactly one byte that is no continuation, so counting those counts
  // characters.
  for (Byte b : shown) n += isContinuation(b) ? 0 : 1;
  return n;
}
