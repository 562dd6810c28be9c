// Every byte sequence the console sends to a terminal (CSI is ESC [):
//
//   CSI H CSI 2 J     clear the screen, cursor to row 1, column 1
//   CSI r ; c H       cursor to row r, column c (CUP); also sent after every cell that
//                     reaches the right edge, since terminals defer that wrap, and after
//                     every byte from 0x80 on, which a UTF-8 terminal may join to the next
//   CR LF             line end; LF on the bottom row scrolls the screen up one row
//   BEL (0x07)        beep
//   CSI 4 SP q        underline cursor, overwrite mode   (DECSCUSR: xterm, tmux, VTE)
//   CSI 2 SP q        block cursor, insert mode          (DECSCUSR)
//   CSI ? 2 c         underline cursor, overwrite mode   (TERM=linux)
//   CSI ? 6 c         block cursor, insert mode          (TERM=linux)
//   CSI ? 25 h        cursor visible, on the way out (cursorRestoreBytes) together with
//                     the normal shape: CSI 2 SP q (xterm, tmux), CSI 1 SP q (VTE),
//                     CSI ? 0 c (TERM=linux)
//
// Text bytes go out as they are, except the control bytes below 0x20 and 0x7F, which a
// terminal would act on instead of showing: they are drawn as "?" so that the terminal's
// cursor stays where the model has it. Nothing else is ever sent; on a terminal of an
// unknown kind the cursor shape is left alone.
//
// When the output is no terminal, no escape sequence and no control byte but "\n" is
// written: each row goes out as plain text, once it is finished (see writeOutRow).
#include "platform/console.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/cp437.h"

namespace {

constexpr int UNKNOWN_ROWS = 25;
constexpr int MAX_COLUMNS = 80;

bool drawsAnsi(const Console& console) { return console.fd >= 0 && console.terminal; }
bool writesPlain(const Console& console) { return console.fd >= 0 && !console.terminal; }

void send(Console& console, std::string_view text) {
  console.pending.insert(console.pending.end(), text.begin(), text.end());
}

void sendCursorTo(Console& console, int row, int column) {
  send(console, "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

// The one place where a cell goes out to a terminal: in a UTF-8 locale as its code page
// 437 character (NUL as a blank), else as the byte, with control bytes drawn as "?" so
// that the terminal does not act on them. True when what went out is not ASCII: a
// terminal may join such a byte to the next or give the character another width, so the
// cursor is placed again behind it.
bool sendCell(Bytes& out, Byte cell, bool utf8) {
  if (utf8) {
    const char32_t c = unicodeOfCp437(cell);
    appendUtf8(out, c < 0x20 ? U' ' : c);
    return c >= 0x80;
  }
  out.push_back(cell < 0x20 || cell == 0x7F ? Byte{'?'} : cell);
  return cell >= 0x80;
}

void sendCursorToModel(Console& console) {
  sendCursorTo(console, console.screen.cursorRow, console.screen.cursorColumn);
}

// Plain text: the row's cells up to the furthest column written on it.
Bytes plainRowText(const Console& console, int row) {
  const Bytes& cells = console.screen.cells[static_cast<std::size_t>(row - 1)];
  const auto length = static_cast<std::ptrdiff_t>(console.plainLength[static_cast<std::size_t>(row - 1)]);
  return Bytes(cells.begin(), cells.begin() + length);
}

// Plain text: writes out what changed on a row. `leaving` closes the row with "\n";
// otherwise (a flush) the row stays open, and when the row was only added to by the
// time it is written out again, just the added cells follow. A row changed inside what
// was already written out starts over on a line of its own.
void writeOutRow(Console& console, int row, bool leaving) {
  const auto index = static_cast<std::size_t>(row - 1);
  const bool open = console.plainOpenRow == row;
  if (console.plainDirty[index]) {
    const Bytes text = plainRowText(console, row);
    const Bytes& shown = console.plainOpenText;
    if (open && text.size() >= shown.size() && std::equal(shown.begin(), shown.end(), text.begin())) {
      console.pending.insert(console.pending.end(), text.begin() + static_cast<std::ptrdiff_t>(shown.size()),
                             text.end());
    } else {
      if (open) console.pending.push_back('\n');
      console.pending.insert(console.pending.end(), text.begin(), text.end());
    }
    console.plainDirty[index] = false;
    if (!leaving) {
      console.plainOpenRow = row;
      console.plainOpenText = text;
    }
  } else if (!open) {
    return;
  }
  if (leaving) {
    console.pending.push_back('\n');
    console.plainOpenRow = 0;
    console.plainOpenText.clear();
  }
}

// Plain text: the cursor leaves its row.
void leaveRow(Console& console) {
  if (writesPlain(console)) writeOutRow(console, console.screen.cursorRow, true);
}

// Plain text: the rows' bookkeeping follows the model's scroll.
void followScroll(Console& console) {
  console.plainLength.erase(console.plainLength.begin());
  console.plainLength.push_back(0);
  console.plainDirty.erase(console.plainDirty.begin());
  console.plainDirty.push_back(false);
}

void resetPlainRows(Console& console) {
  const auto rows = static_cast<std::size_t>(console.screen.rows);
  console.plainLength.assign(rows, 0);
  console.plainDirty.assign(rows, false);
  console.plainOpenRow = 0;
  console.plainOpenText.clear();
}

Console consoleOf(int fd, bool terminal, int rows, int columns) {
  Console console;
  console.screen = makeScreen(rows, columns);
  console.fd = fd;
  console.terminal = terminal;
  resetPlainRows(console);
  return console;
}

// One write loop: partial writes, EINTR and a full non-blocking descriptor all go on.
// The console has nowhere to report a refused write; what is left is dropped.
void writeOut(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd wait{fd, POLLOUT, 0};
      ::poll(&wait, 1, -1);
    } else {
      return;
    }
  }
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

Console openConsole(int fd, bool utf8) {
  const bool terminal = ::isatty(fd) == 1;
  int rows = UNKNOWN_ROWS;
  int columns = MAX_COLUMNS;
  if (terminal) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0) {
      if (size.ws_row > 0) rows = size.ws_row;
      if (size.ws_col > 0) columns = std::min<int>(MAX_COLUMNS, size.ws_col);
    }
  }
  Console console = consoleOf(fd, terminal, rows, columns);
  if (terminal) console.cursorStyle = cursorStyleFor(std::getenv("TERM"));
  console.utf8 = terminal && utf8;
  return console;
}

Console modelConsole(int rows, int columns) { return consoleOf(-1, false, rows, columns); }

void clearScreen(Console& console) {
  leaveRow(console);  // a row not yet written out would be lost to the transcript
  blankScreen(console.screen);
  if (writesPlain(console)) resetPlainRows(console);
  if (drawsAnsi(console)) send(console, "\x1b[H\x1b[2J");
}

void writeText(Console& console, const Bytes& text) {
  if (console.screen.cursorColumn != 1 && !fitsInRow(console.screen, text.size())) writeLineEnd(console);
  writeRaw(console, text);
}

void writeRaw(Console& console, const Bytes& text) {
  Screen& screen = console.screen;
  for (Byte b : text) {
    setCell(screen, b);
    if (writesPlain(console)) {
      const auto index = static_cast<std::size_t>(screen.cursorRow - 1);
      console.plainLength[index] = std::max(console.plainLength[index], screen.cursorColumn);
      console.plainDirty[index] = true;
    }
    const bool resync = drawsAnsi(console) && sendCell(console.pending, b, console.utf8);
    if (screen.cursorColumn == screen.columns) leaveRow(console);
    const ScreenStep step = advanceCursor(screen);
    if (step.scrolled && writesPlain(console)) followScroll(console);
    if (drawsAnsi(console)) {
      // The terminal's cursor waits at the edge (or goes on past column 80 on a wider
      // terminal), so the wrap is made here.
      if (step.scrolled)
        send(console, "\r\n");
      else if (step.wrapped || resync)
        sendCursorToModel(console);
    }
  }
}

void writeLineEnd(Console& console) {
  // A row that a line end passes with nothing on it is an empty line of the transcript.
  if (writesPlain(console)) {
    const auto index = static_cast<std::size_t>(console.screen.cursorRow - 1);
    if (console.plainLength[index] == 0) console.plainDirty[index] = true;
  }
  leaveRow(console);
  const ScreenStep step = newLine(console.screen);
  if (step.scrolled && writesPlain(console)) followScroll(console);
  if (drawsAnsi(console)) send(console, "\r\n");
}

void locate(Console& console, int row, int column) {
  if (std::clamp(row, 1, console.screen.rows) != console.screen.cursorRow) leaveRow(console);
  placeCursor(console.screen, row, column);
  if (drawsAnsi(console)) sendCursorToModel(console);
}

void beep(Console& console) {
  if (drawsAnsi(console)) send(console, "\x07");
}

void setCursorShape(Console& console, bool insertMode) {
  if (!drawsAnsi(console)) return;
  switch (console.cursorStyle) {
    case CursorStyle::Decscusr:
    case CursorStyle::DecscusrVte: send(console, insertMode ? "\x1b[2 q" : "\x1b[4 q"); break;
    case CursorStyle::LinuxConsole: send(console, insertMode ? "\x1b[?6c" : "\x1b[?2c"); break;
    case CursorStyle::None: break;
  }
}

void flushConsole(Console& console) {
  if (writesPlain(console)) writeOutRow(console, console.screen.cursorRow, false);
  if (console.fd >= 0 && !console.pending.empty()) writeOut(console.fd, console.pending);
  console.pending.clear();
}

void finishConsole(Console& console) {
  flushConsole(console);
  if (writesPlain(console) && console.plainOpenRow != 0) {
    console.plainOpenRow = 0;
    console.plainOpenText.clear();
    console.pending.push_back('\n');
    writeOut(console.fd, console.pending);
    console.pending.clear();
  }
}

CursorStyle cursorStyleFor(const char* term) {
  if (term == nullptr) return CursorStyle::None;
  const std::string_view name(term);
  if (name == "linux" || startsWith(name, "linux-")) return CursorStyle::LinuxConsole;
  if (startsWith(name, "vte")) return CursorStyle::DecscusrVte;
  if (startsWith(name, "xterm") || startsWith(name, "tmux") || startsWith(name, "screen-256color"))
    return CursorStyle::Decscusr;
  return CursorStyle::None;
}

Bytes cursorRestoreBytesFor(CursorStyle style) {
  std::string bytes = "\x1b[?25h";
  switch (style) {
    case CursorStyle::Decscusr: bytes += "\x1b[2 q"; break;
    case CursorStyle::DecscusrVte: bytes += "\x1b[1 q"; break;
    case CursorStyle::LinuxConsole: bytes += "\x1b[?0c"; break;
    case CursorStyle::None: break;
  }
  return bytesOf(bytes);
}

const Bytes& cursorRestoreBytes() {
  static const Bytes bytes = cursorRestoreBytesFor(cursorStyleFor(std::getenv("TERM")));
  return bytes;
}
