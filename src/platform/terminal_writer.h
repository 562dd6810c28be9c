// The console's writer for a terminal: draws the screen model with ANSI sequences.
#pragma once

#include "base/basics.h"
#include "platform/screen.h"

struct Console;

// How a terminal is told the cursor's shape: DECSCUSR (xterm, tmux, VTE), the Linux
// console's own sequence, or not at all.
enum class CursorStyle { None, Decscusr, DecscusrVte, LinuxConsole };

struct TerminalWriter {
  CursorStyle cursorStyle = CursorStyle::None;
};

// The console's events, as the terminal writer draws them (see console.cpp for when
// each comes).
void leavingRow(Console& console, TerminalWriter& writer, bool byLineEnd);
void cleared(Console& console, TerminalWriter& writer);
void cellPut(Console& console, TerminalWriter& writer, Byte b);
void cursorMoved(Console& console, TerminalWriter& writer, ScreenStep step, Byte b);
void lineEnded(Console& console, TerminalWriter& writer, ScreenStep step);
void located(Console& console, TerminalWriter& writer);
void beeped(Console& console, TerminalWriter& writer);
void shapeSet(Console& console, TerminalWriter& writer, bool insertMode);
void flushing(Console& console, TerminalWriter& writer);
void finishing(Console& console, TerminalWriter& writer);
bool progressDue(const Console& console, const TerminalWriter& writer);

// The cursor style for a TERM value (nullptr: unknown).
CursorStyle cursorStyleFor(const char* term);
// Shows the cursor and gives it the terminal's normal shape.
Bytes cursorRestoreBytesFor(CursorStyle style);
// The same for this process's TERM, built on the first call.
const Bytes& cursorRestoreBytes();
