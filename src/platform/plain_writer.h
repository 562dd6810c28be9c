// The console's writer for output that is no terminal: the screen as a plain transcript,
// each row written out as a line of text once it is finished.
#pragma once

#include <vector>

#include "base/basics.h"
#include "platform/screen.h"

struct Console;

struct PlainWriter {
  // One entry per row: the furthest column written since the row was last cleared, and
  // whether it changed since it was last written out.
  std::vector<int> length;
  std::vector<bool> dirty;
  // A row written out by a flush before the cursor left it stays open (no "\n" yet):
  // its row number (0: none) and the cells written out so far.
  int openRow = 0;
  Bytes openText;
};

PlainWriter plainWriterFor(int rows);

// The console's events, as the transcript takes them (see console.cpp for when each comes).
void leavingRow(Console& console, PlainWriter& writer, bool byLineEnd);
void cleared(Console& console, PlainWriter& writer);
void cellPut(Console& console, PlainWriter& writer, Byte b);
void cursorMoved(Console& console, PlainWriter& writer, ScreenStep step, Byte b);
void lineEnded(Console& console, PlainWriter& writer, ScreenStep step);
void located(Console& console, PlainWriter& writer);
void beeped(Console& console, PlainWriter& writer);
void shapeSet(Console& console, PlainWriter& writer, bool insertMode);
void flushing(Console& console, PlainWriter& writer);
void finishing(Console& console, PlainWriter& writer);
bool progressDue(const Console& console, const PlainWriter& writer);
