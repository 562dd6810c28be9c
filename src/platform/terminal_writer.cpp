// Every byte sequence the terminal writer sends (CSI is ESC [):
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
// A cell's byte goes out as it is (appendCell), except the control bytes below 0x20 and
// 0x7F, which a terminal would act on instead of showing: they are drawn as "?" so that
// the terminal's cursor stays where the model has it. Nothing else is ever sent; on a
// terminal of an unknown kind the cursor shape is left alone.
#include "platform/terminal_writer.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace {

void send(Console& console, std::string_view text) {
  console.pending.insert(console.pending.end(), text.begin(), text.end());
}

void sendCursorToModel(Console& console) {
  send(console, "\x1b[" + std::to_string(console.screen.cursorRow) + ";" +
                    std::to_string(console.screen.cursorColumn) + "H");
}

// How one cell's byte is drawn.
void appendCell(Bytes& out, Byte cell) { out.push_back(cell < 0x20 || cell == 0x7F ? Byte{'?'} : cell); }

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

void leavingRow(Console&, TerminalWriter&, bool) {}

void cleared(Console& console, TerminalWriter&) { send(console, "\x1b[H\x1b[2J"); }

void cellPut(Console& console, TerminalWriter&, Byte b) { appendCell(console.pending, b); }

void cursorMoved(Console& console, TerminalWriter&, ScreenStep step, Byte b) {
  // The terminal's cursor waits at the edge (or goes on past column 80 on a wider
  // terminal), so the wrap is made here.
  if (step.scrolled)
    send(console, "\r\n");
  else if (step.wrapped || b >= 0x80)
    sendCursorToModel(console);
}

void lineEnded(Console& console, TerminalWriter&, ScreenStep) { send(console, "\r\n"); }

void located(Console& console, TerminalWriter&) { sendCursorToModel(console); }

void beeped(Console& console, TerminalWriter&) { send(console, "\x07"); }

void shapeSet(Console& console, TerminalWriter& writer, bool insertMode) {
  switch (writer.cursorStyle) {
    case CursorStyle::Decscusr:
    case CursorStyle::DecscusrVte: send(console, insertMode ? "\x1b[2 q" : "\x1b[4 q"); break;
    case CursorStyle::LinuxConsole: send(console, insertMode ? "\x1b[?6c" : "\x1b[?2c"); break;
    case CursorStyle::None: break;
  }
}

void flushing(Console&, TerminalWriter&) {}

void finishing(Console&, TerminalWriter&) {}

// The count-down is the only sign of progress during a long pass: on a terminal it goes
// out at once.
bool progressDue(const Console&, const TerminalWriter&) { return true; }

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
