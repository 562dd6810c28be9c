#include "command_line/messages.h"

#include <algorithm>
#include <cstdio>

// 5,112: a count with its thousands marked.
std::string counted(long long n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3 && digits[at - 4] != '-'; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string plural(long long n, std::string_view one, std::string_view many) {
  return counted(n) + " " + std::string(n == 1 ? one : many);
}

namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// How many bytes from `at` on are shown as they are: a printable ASCII byte or a whole,
// valid UTF-8 character that is no C1 control (U+0080 to U+009F, which a terminal may take
// as the start of an escape sequence); 0 for a byte that needs its escape.
std::size_t shownAsIs(std::string_view name, std::size_t at) {
  const auto b = static_cast<unsigned char>(name[at]);
  if (b < 0x20 || b == 0x7F) return 0;
  if (b < 0x80) return 1;
  const std::size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (length == 0 || at + length > name.size()) return 0;
  for (std::size_t k = 1; k < length; ++k)
    if (!isContinuation(static_cast<unsigned char>(name[at + k]))) return 0;
  if (b == 0xC2 && static_cast<unsigned char>(name[at + 1]) < 0xA0) return 0;  // a C1 control
  return length;
}

}  // namespace

// A name as messages show it: as it is, unless it holds a control character (a newline,
// an escape) or a byte that is no part of valid UTF-8, either of which could move the
// cursor or split the line; then quoted as a shell reads it back and as coreutils quotes
// file names, 'bad'$'\n''name.lnx', such a byte as its octal escape.
std::string quoted(std::string_view name) {
  bool plain = true;
  for (std::size_t at = 0, n = 0; plain && at < name.size(); at += n) plain = (n = shownAsIs(name, at)) > 0;
  if (plain) return std::string(name);
  std::string out;
  bool open = false;  // within '...', or else within $'...'
  bool started = false;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t n = shownAsIs(name, at);
    const bool wantOpen = n > 0;
    if (!started || wantOpen != open) {
      if (started) out += '\'';
      out += wantOpen ? "'" : "$'";
      open = wantOpen;
      started = true;
    }
    if (n > 0) {
      for (const char c : name.substr(at, n)) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
      at += n;
      continue;
    }
    static constexpr char NAMED[] = "abtnvfr";  // \a to \r, the bytes 7 to 13
    const auto b = static_cast<unsigned char>(name[at++]);
    if (b >= 7 && b <= 13) {
      out += '\\';
      out += NAMED[b - 7];
    } else {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", b);
      out += octal;
    }
  }
  out += '\'';
  return out;
}
