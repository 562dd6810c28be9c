// Console output: the screen model, drawn on a real terminal with ANSI sequences, or
// written as plain text when standard output is no terminal.
#pragma once

#include "platform/screen.h"
#include "run/basics.h"

struct Console {
  Screen screen;
  int fd = 1;
  bool terminal = false;  // false: plain text, no escape sequences
  Bytes pending;          // bytes not yet written to fd
  // Plain-text bookkeeping: which rows changed since they were last written out.
  std::vector<int> plainLength;
  std::vector<bool> plainDirty;
};

// A console on fd; a terminal's size is taken from it (80 columns at most, 25 rows when
// the size is unknown).
Console openConsole(int fd);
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
void flushConsole(Console& console);
