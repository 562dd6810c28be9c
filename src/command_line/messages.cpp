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

// A name as messages show it: as it is, unless it holds a control character (a newline,
// an escape), which could move the cursor or split the line; then quoted as a shell reads
// it back and as coreutils quotes file names, 'bad'$'\n''name.lnx'.
std::string quoted(std::string_view name) {
  const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
  if (std::none_of(name.begin(), name.end(), control)) return std::string(name);
  std::string out;
  bool open = false;  // within '...', or else within $'...'
  bool started = false;
  for (const char c : name) {
    const bool wantOpen = !control(c);
    if (!started || wantOpen != open) {
      if (started) out += '\'';
      out += wantOpen ? "'" : "$'";
      open = wantOpen;
      started = true;
    }
    if (!control(c)) {
      if (c == '\'')
        out += "'\\''";
      else
        out += c;
      continue;
    }
    static constexpr char NAMED[] = "abtnvfr";  // \a to \r, the bytes 7 to 13
    const auto b = static_cast<unsigned char>(c);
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
