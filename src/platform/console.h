// Console output: the screen model, drawn on a real terminal with ANSI sequences, or
// written as plain text when standard output is no terminal.
#pragma once

#include "platform/screen.h"
#include "base/basics.h"

// How a terminal is told the cursor's shape: DECSCUSR (xterm, tmux, VTE), the Linux
// console's own sequence, or not at all.
enum class CursorStyle { None, Decscusr, DecscusrVte, LinuxConsole };

struct Console {
  Screen screen;
  int fd = 1;
  bool terminal = false;  // false: plain text, no escape sequences
  bool utf8 = false;      // a terminal in a UTF-8 locale: cells drawn as code page 437 in UTF-8
  CursorStyle cursorStyle = CursorStyle::None;
  Bytes pending;          // bytes not yet written to fd
  // Plain-text bookkeeping, one entry per row: the furthest column written since the
  // row was last cleared, and whether it changed since it was last written out.
  std::vector<int> plainLength;
  std::vector<bool> plainDirty;
  // A row written out by a flush before the cursor left it stays open (no "\n" yet):
  // its row number (0: none) and the cells written out so far.
  int plainOpenRow = 0;
  Bytes plainOpenText;
};

// A console on fd; a terminal's size is taken from it (80 columns at most, 25 rows when
// the size is unknown), its cursor style from TERM. `utf8`: the locale is UTF-8.
Console openConsole(int fd, bool utf8 = false);
// A console with a given size, for drawing into a model only (terminal false, fd -1).
Console modelConsole(int rows, int columns);

void clearScreen(Console& console);
// Writes an item with the row-fitting rule: an item that does not fit into the rest of
// the row starts on a new row, unless the cursor stands in column 1.
void writeText(Console& console, const Bytes& text);
// Writes at the cursor without row-fitting (the failure report, the line editor's echo).
void writeRaw(Console& console, const Bytes& text);
void writeLineEnd(Console& console);
void locate(Console& console, int row, int column);
void beep(Console& console);
// Insert mode shows a block cursor, overwrite mode an underline (terminals only).
void setCursorShape(Console& console, bool insertMode);
// Writes what is pending in one write(2). In plain text the cursor's row, if it changed,
// is written out too, but its "\n" waits until the cursor leaves the row, so that a
// prompt shows at once and a row that is only added to still gives one line.
void flushConsole(Console& console);
// The last flush of a run: flushConsole, then the "\n" of a row left open.
void finishConsole(Console& console);

// The cursor style for a TERM value (nullptr: unknown).
CursorStyle cursorStyleFor(const char* term);
// Shows the cursor and gives it the terminal's normal shape.
Bytes cursorRestoreBytesFor(CursorStyle style);
// The same for this process's TERM, built on the first call; the reference stays valid,
// so a signal handler may write it once it was built before.
const Bytes& cursorRestoreBytes();
