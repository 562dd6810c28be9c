// Console output: the screen model, and behind it one writer for the kind of output the
// run has: a terminal drawn with ANSI sequences (terminal_writer), a plain transcript when
// standard output is no terminal (plain_writer), or nothing (no_writer).
#pragma once

#include <cstddef>
#include <span>
#include <variant>

#include "base/basics.h"
#include "platform/no_writer.h"
#include "platform/plain_writer.h"
#include "platform/screen.h"
#include "platform/terminal_writer.h"

struct Console {
  Screen screen;
  int fd = -1;
  Bytes pending;  // bytes the writer has made and not yet written to fd
  std::variant<NoWriter, TerminalWriter, PlainWriter> writer;
};

// A console on fd; a terminal's size is taken from it (80 columns at most, 25 rows when
// the size is unknown), its cursor style from TERM. A terminal in a UTF-8 locale
// (utf8Locale) draws the cells in UTF-8; a transcript does so when the keys are typed at
// a UTF-8 terminal (typedUtf8).
Console openConsole(int fd, bool utf8Locale = false, bool typedUtf8 = false);
// A console with a given size, for drawing into a model only (no writer, fd -1).
Console modelConsole(int rows, int columns);
// Consoles of a given size on any descriptor, drawn with ANSI sequences or as plain text.
Console terminalConsole(int fd, int rows, int columns, CursorStyle style);
Console plainConsole(int fd, int rows, int columns);
// True when the console draws on a terminal.
bool drawsOnTerminal(const Console& console);

void clearScreen(Console& console);
// Writes an item with the row-fitting rule: an item that does not fit into the rest of
// the row starts on a new row, unless the cursor stands in column 1.
void writeText(Console& console, std::span<const Byte> text);
// Writes at the cursor without row-fitting (the failure report, the line editor's echo).
void writeRaw(Console& console, std::span<const Byte> text);
// writeRaw cell by cell, telling the writer of each cell whatever it takes: the way of
// text that wraps, and the twin that writeRaw's run of cells in one step is held equal to.
void writeCells(Console& console, std::span<const Byte> text);
void writeLineEnd(Console& console);
// Text from column 1 of `row` on, then a line end: locate, writeText and writeLineEnd.
void writeLineAt(Console& console, int row, std::span<const Byte> text);
void locate(Console& console, int row, int column);
void beep(Console& console);
// Insert mode shows a block cursor, overwrite mode an underline (terminals only).
void setCursorShape(Console& console, bool insertMode);
// Writes what is pending in one write(2). In plain text the cursor's row, if it changed,
// is written out too, but its "\n" waits until the cursor leaves the row, so that a
// prompt shows at once and a row that is only added to still gives one line.
void flushConsole(Console& console);
// Progress (the count-down) was drawn: flushes when the writer wants it out now.
void flushProgress(Console& console);
// The last flush of a run: flushConsole, then the "\n" of a row left open.
void finishConsole(Console& console);

// What a change of size did to the model.
struct ConsoleResize {
  bool changed = false;  // the model's size is a new one
  int oldColumns = 0;
  int rowsTaken = 0;  // rows lost at the top (resizeScreen)
};
// A terminal's window got a new size: the model takes it (80 columns at most) and the
// next flush draws the whole screen. The plain transcript keeps its size.
ConsoleResize resizeConsole(Console& console, int rows, int columns);
// After resizeConsole: blanks, in the model, the `count` cells of a text that stood from
// `row`, `column` on as the old width laid it out (rows since taken at the top or past
// the bottom are skipped). The writer is told nothing: a changed size draws the whole
// screen again at the next flush.
void blankOldLayout(Console& console, const ConsoleResize& resize, int row, int column, std::size_t count);
// Takes what the terminal's signals asked for since the last call (takeTerminalChanges):
// the terminal's new size, a redraw after a stop. Called where the run waits for a key,
// and by flushProgress.
ConsoleResize followTerminal(Console& console);
