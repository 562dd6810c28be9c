// The console's writer for output that is no terminal: the screen as a plain transcript,
// each row written out as a line of text once it is finished.
#pragma once

#include <span>
#include <vector>

#include "base/basics.h"
#include "platform/screen.h"

struct Console;

struct PlainWriter {
  // Keys typed at a UTF-8 terminal are code page 437 bytes; their transcript goes out in
  // UTF-8 as well, so that a `| tee` beside that terminal shows what was typed.
  bool utf8 = false;
  // One entry per row: the furthest column written since the row was last cleared, and
  // whether it changed since it was last written out.
  std::vector<int> length;
  std::vector<Byte> dirty;
  // A row written out by a flush before the cursor left it stays open (no "\n" yet):
  // its row number (0: none) and the cells written out so far.
  int openRow = 0;
  Bytes openText;
};

PlainWriter plainWriterFor(int rows);

// The console's events that the transcript takes (see console.cpp for when each comes);
// a place of the cursor, a beep and the cursor's shape have no text.
void leavingRow(Console& console, PlainWriter& writer, bool byLineEnd);  // writes the row out
void cleared(Console& console, PlainWriter& writer);
void cellPut(Console& console, PlainWriter& writer, Byte b);
// Cells first to last (columns) of the cursor's row were put, the cursor is behind them.
void cellsPut(Console& console, PlainWriter& writer, int first, int last);
// Both follow a scroll of the model.
void cursorMoved(Console& console, PlainWriter& writer, ScreenStep step, Byte b);
void lineEnded(Console& console, PlainWriter& writer, ScreenStep step);
// A flush shows the cursor's row at once; the run's end closes it.
void flushing(Console& console, PlainWriter& writer);
void finishing(Console& console, PlainWriter& writer);
bool progressDue(const Console& console, const PlainWriter& writer);
// A short line put at column 1 of `row` and ended there (the count-down, once per song),
// model and transcript both, in one step where that is plain: the cursor's row has
// nothing to write out, no row is open, the line fits within the row and the screen does
// not scroll. Returns false, having changed nothing, in any other case.
bool putLineAt(Console& console, PlainWriter& writer, int row, std::span<const Byte> text);
