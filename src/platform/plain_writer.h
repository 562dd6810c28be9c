// The console's writer for output that is no terminal: the screen as a plain transcript,
// each row written out as a line of text once it is finished.
#pragma once

#include <cstddef>
#include <vector>

#include "base/basics.h"
#include "platform/screen.h"
#include "platform/writer_events.h"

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

// The events the transcript takes (writer_events.h); a place of the cursor, a beep and
// the cursor's shape have no text.
void leavingRow(const Screen& screen, Bytes& out, PlainWriter& writer, bool byLineEnd);  // writes the row out
void cleared(const Screen& screen, Bytes& out, PlainWriter& writer);
void cellPut(const Screen& screen, Bytes& out, PlainWriter& writer, Byte b);
void cellsPut(const Screen& screen, Bytes& out, PlainWriter& writer, int first, int last);
// Both follow a scroll of the model.
void cursorMoved(const Screen& screen, Bytes& out, PlainWriter& writer, ScreenStep step, Byte b);
void lineEnded(const Screen& screen, Bytes& out, PlainWriter& writer, ScreenStep step);
// A flush shows the cursor's row at once; the run's end closes it.
void flushing(const Screen& screen, Bytes& out, PlainWriter& writer);
void finishing(const Screen& screen, Bytes& out, PlainWriter& writer);
// Progress goes out a few kilobytes at a time.
bool progressDue(const Bytes& out, const PlainWriter& writer);
// A line in one step is plain when the cursor's row has nothing to write out and no row
// is open; the row then goes out up to its furthest column written.
bool lineTakenNow(const Screen& screen, const PlainWriter& writer);
void linePut(const Screen& screen, Bytes& out, PlainWriter& writer, int row, std::size_t length);

template <>
inline constexpr WriterEvents<PlainWriter> EVENTS_TAKEN_BY<PlainWriter> = {
    .leavingRow = leavingRow,
    .cleared = cleared,
    .cellPut = cellPut,
    .cellsPut = cellsPut,
    .cursorMoved = cursorMoved,
    .lineEnded = lineEnded,
    .flushing = flushing,
    .finishing = finishing,
    .progressDue = progressDue,
    .lineTakenNow = lineTakenNow,
    .linePut = linePut,
};
