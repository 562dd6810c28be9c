/*
 * Answers, from a file descriptor and the TERM variable, whether output is a terminal, how large
 * it is, whether it takes ANSI drawing and how its cursor is shaped. TERM is mapped to a
 * CursorStyle and that to the restore bytes, which startTerminal copies so that its signal
 * handlers need no call here.
 */
#include "platform/terminal_kind.h"

#include <cstdlib>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

WindowSize windowSizeOf(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return {};
  return WindowSize{.rows = size.ws_row, .columns = size.ws_col};
}

bool drawsAnsiOn(int fd) {
  if (!isTerminal(fd)) return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::string_view(term) != "dumb";
}

CursorStyle cursorStyleFor(const char* term) {
  if (term == nullptr) return CursorStyle::None;
  const std::string_view name(term);
  // The dash keeps the match to whole names: "linux-16color" counts, "linuxvt" does not.
  if (name == "linux" || startsWith(name, "linux-")) return CursorStyle::LinuxConsole;
  if (startsWith(name, "vte")) return CursorStyle::DecscusrVte;
  if (startsWith(name, "xterm") || startsWith(name, "tmux") || startsWith(name, "screen-256color"))
    return CursorStyle::Decscusr;
  return CursorStyle::None;
}

Bytes cursorRestoreBytesFor(CursorStyle style) {
  // CURSOR_SHOW has to come first: startTerminal takes its length as the prefix to write when the
  // shape was never changed.
  std::string bytes(CURSOR_SHOW);
  switch (style) {
    case CursorStyle::Decscusr:
    case CursorStyle::DecscusrVte: bytes += "\x1b[0 q"; break;
    case CursorStyle::LinuxConsole: bytes += "\x1b[?0c"; break;
    case CursorStyle::None: break;
  }
  return bytesOf(bytes);
}

const Bytes& cursorRestoreBytes() {
  static const Bytes bytes = cursorRestoreBytesFor(cursorStyleFor(std::getenv("TERM")));
  return bytes;
}
