// The console's writer for a terminal: draws the screen model with ANSI sequences.
#pragma once

#include "base/basics.h"
#include "platform/screen.h"
#include "platform/terminal_kind.h"
#include "platform/writer_events.h"

// The cursor's shape as the writer last set it: the terminal's own until insert mode is
// first shown.
enum class CursorShape { Own, Overwrite, Insert };

struct TerminalWriter {
  CursorStyle cursorStyle = CursorStyle::None;
  bool utf8 = false;  // a UTF-8 locale: cells are drawn as code page 437 characters in UTF-8
  CursorShape shape = CursorShape::Own;
  bool redrawDue = false;  // the next flush draws the whole screen from the model
};

// The events that the terminal writer draws (writer_events.h); a row left needs nothing,
// the cursor already stands where the model has it.
void cleared(const Screen& screen, Bytes& out, TerminalWriter& writer);
void cellPut(const Screen& screen, Bytes& out, TerminalWriter& writer, Byte b);
void cursorMoved(const Screen& screen, Bytes& out, TerminalWriter& writer, ScreenStep step, Byte b);
void lineEnded(const Screen& screen, Bytes& out, TerminalWriter& writer, ScreenStep step);
void located(const Screen& screen, Bytes& out, TerminalWriter& writer);
void beeped(const Screen& screen, Bytes& out, TerminalWriter& writer);
void shapeSet(const Screen& screen, Bytes& out, TerminalWriter& writer, bool insertMode);
void flushing(const Screen& screen, Bytes& out, TerminalWriter& writer);
// The count-down is the only sign of progress during a long pass: it goes out at once.
bool progressDue(const Bytes& out, const TerminalWriter& writer);

template <>
inline constexpr WriterEvents<TerminalWriter> EVENTS_TAKEN_BY<TerminalWriter> = {
    .cleared = cleared,
    .cellPut = cellPut,
    .cursorMoved = cursorMoved,
    .lineEnded = lineEnded,
    .located = located,
    .beeped = beeped,
    .shapeSet = shapeSet,
    .flushing = flushing,
    .progressDue = progressDue,
};

// The terminal's screen no longer shows the model (a new size, a stop): the next flush
// draws all of it again, the cursor's place and shape included.
void redrawLater(TerminalWriter& writer);
