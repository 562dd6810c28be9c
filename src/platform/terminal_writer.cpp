// Every byte sequence the terminal writer sends (CSI is ESC [):
//
//   CSI H CSI 2 J     clear the screen, cursor to row 1, column 1
//   CSI r ; c H       cursor to row r, column c (CUP); also sent after every cell that
//                     reaches the right edge, since terminals defer that wrap, and after
//                     every cell drawn as no ASCII character (a byte from 0x80 on, which a
//                     UTF-8 terminal may join to the next, or in a UTF-8 locale a glyph,
//                     whose width a terminal may see otherwise)
//   ESC E             line end (NEL: column 1 of the next row, scrolling the screen up
//                     one row on the bottom row); a sequence, not CR LF, so that the
//                     terminal's output settings (ONLCR, OCRNL, ...) cannot change it
//   BEL (0x07)        beep
//   CSI 2 SP q        block cursor, insert mode          (DECSCUSR: xterm, tmux, VTE)
//   CSI 4 SP q        underline cursor, overwrite mode   (DECSCUSR), once insert mode
//                     has been shown; before that overwrite mode keeps the user's shape
//   CSI ? 6 c         block cursor, insert mode          (TERM=linux)
//   CSI ? 2 c         underline cursor, overwrite mode   (TERM=linux), as above
//   CSI ? 25 h        cursor visible, on the way out (terminal_kind's cursorRestoreBytes,
//                     which the terminal's settings write), followed by
//                     the terminal's own shape when the run changed it: CSI 0 SP q
//                     (DECSCUSR), CSI ? 0 c (TERM=linux)
//
// A redraw (after a new size or a stop) is CSI H CSI 2 J, then every row that holds
// anything as CUP and its cells, then CUP to the cursor and its shape.
//
// A cell's byte goes out through appendCell. In a UTF-8 locale it is its code page 437
// character in UTF-8, the control bytes as their glyphs (☺ ♦ ...). Otherwise it is the
// byte as it is, except the control bytes below 0x20 and 0x7F, which a terminal would act
// on instead of showing; they are drawn as "?" so that the terminal's cursor stays where
// the model has it. Nothing else is ever sent;
// on a terminal of an unknown kind the cursor shape is left alone.
#include "platform/terminal_writer.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/terminal.h"

namespace {

void send(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void sendCursorTo(Bytes& out, int row, int column) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "\x1b[%d;%dH", row, column);
  send(out, std::string_view(text, static_cast<std::size_t>(n)));
}

void sendCursorToModel(const Screen& screen, Bytes& out) { sendCursorTo(out, screen.cursorRow, screen.cursorColumn); }

// How one cell's byte is drawn.
void appendCell(Bytes& out, Byte cell, bool utf8) {
  if (utf8)
    appendCellUtf8(out, cell);
  else
    out.push_back(cell < 0x20 || cell == 0x7F ? Byte{'?'} : cell);
}

// A cell drawn as no ASCII character: a terminal may join its byte to the next or give the
// character another width, so the cursor is placed again behind it.
bool placesCursorAgain(Byte cell, bool utf8) { return utf8 ? unicodeOfCp437(cell) >= 0x80 : cell >= 0x80; }

void sendShape(Bytes& out, const TerminalWriter& writer) {
  const bool insert = writer.shape == CursorShape::Insert;
  switch (writer.cursorStyle) {
    case CursorStyle::Decscusr:
    case CursorStyle::DecscusrVte: send(out, insert ? "\x1b[2 q" : "\x1b[4 q"); break;
    case CursorStyle::LinuxConsole: send(out, insert ? "\x1b[?6c" : "\x1b[?2c"); break;
    case CursorStyle::None: return;
  }
  noteCursorShaped();
}

// The whole screen from the model, in place of whatever was pending.
void redraw(const Screen& screen, Bytes& out, const TerminalWriter& writer) {
  const std::string_view clear = "\x1b[H\x1b[2J";
  out.assign(clear.begin(), clear.end());
  for (int row = 1; row <= screen.rows; ++row) {
    const std::string text = screenRow(screen, row);
    const std::size_t end = text.find_last_not_of(' ');
    if (end == std::string::npos) continue;
    sendCursorTo(out, row, 1);
    for (std::size_t k = 0; k <= end; ++k) {
      const Byte cell = static_cast<Byte>(text[k]);
      appendCell(out, cell, writer.utf8);
      if (placesCursorAgain(cell, writer.utf8) && k + 1 < static_cast<std::size_t>(screen.columns))
        sendCursorTo(out, row, static_cast<int>(k) + 2);
    }
  }
  sendCursorToModel(screen, out);
  if (writer.shape != CursorShape::Own) sendShape(out, writer);
}

}  // namespace

void cleared(const Screen&, Bytes& out, TerminalWriter&) { send(out, "\x1b[H\x1b[2J"); }

void cellPut(const Screen&, Bytes& out, TerminalWriter& writer, Byte b) { appendCell(out, b, writer.utf8); }

void cursorMoved(const Screen& screen, Bytes& out, TerminalWriter& writer, ScreenStep step, Byte b) {
  // The terminal's cursor waits at the edge (or goes on past column 80 on a wider
  // terminal), so the wrap is made here.
  // clang-format off
  if (step.scrolled)
    send(out, "\x1b" "E");
  else if (step.wrapped || placesCursorAgain(b, writer.utf8))
    sendCursorToModel(screen, out);
}

void lineEnded(const Screen&, Bytes& out, TerminalWriter&, ScreenStep) { send(out, "\x1b" "E"); }
// clang-format on

void located(const Screen& screen, Bytes& out, TerminalWriter&) { sendCursorToModel(screen, out); }

void beeped(const Screen&, Bytes& out, TerminalWriter&) { send(out, "\x07"); }

void shapeSet(const Screen&, Bytes& out, TerminalWriter& writer, bool insertMode) {
  if (!insertMode && writer.shape == CursorShape::Own) return;
  writer.shape = insertMode ? CursorShape::Insert : CursorShape::Overwrite;
  sendShape(out, writer);
}

void flushing(const Screen& screen, Bytes& out, TerminalWriter& writer) {
  if (!writer.redrawDue) return;
  writer.redrawDue = false;
  redraw(screen, out, writer);
}

bool progressDue(const Bytes&, const TerminalWriter&) { return true; }

void redrawLater(TerminalWriter& writer) { writer.redrawDue = true; }
