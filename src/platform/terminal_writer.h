// The console's writer for a terminal: draws the screen model with ANSI sequences.
#pragma once

#include <string_view>

#include "base/basics.h"
#include "platform/screen.h"

struct Console;

// How a terminal is told the cursor's shape: DECSCUSR (xterm, tmux, VTE), the Linux
// console's own sequence, or not at all.
enum class CursorStyle { None, Decscusr, DecscusrVte, LinuxConsole };

// The cursor's shape as the writer last set it: the terminal's own until insert mode is
// first shown.
enum class CursorShape { Own, Overwrite, Insert };

struct TerminalWriter {
  CursorStyle cursorStyle = CursorStyle::None;
  bool utf8 = false;  // a UTF-8 locale: cells are drawn as code page 437 characters in UTF-8
  CursorShape shape = CursorShape::Own;
  bool redrawDue = false;  // the next flush draws the whole screen from the model
};

// The console's events that the terminal writer draws (see console.cpp for when each
// comes); a row left needs nothing, the cursor already stands where the model has it.
void cleared(Console& console, TerminalWriter& writer);
void cellPut(Console& console, TerminalWriter& writer, Byte b);
void cursorMoved(Console& console, TerminalWriter& writer, ScreenStep step, Byte b);
void lineEnded(Console& console, TerminalWriter& writer, ScreenStep step);
void located(Console& console, TerminalWriter& writer);
void beeped(Console& console, TerminalWriter& writer);
void shapeSet(Console& console, TerminalWriter& writer, bool insertMode);
void flushing(Console& console, TerminalWriter& writer);
bool progressDue(const Console& console, const TerminalWriter& writer);
// The terminal's screen no longer shows the model (a new size, a stop): the next flush
// draws all of it again, the cursor's place and shape included.
void redrawLater(Console& console, TerminalWriter& writer);

// True when fd is a terminal that takes the ANSI drawing: TERM=dumb gets the plain
// transcript.
bool drawsAnsiOn(int fd);
// The sequence that shows the cursor, the first part of cursorRestoreBytes.
constexpr std::string_view CURSOR_SHOW = "\x1b[?25h";

// The cursor style for a TERM value (nullptr: unknown).
CursorStyle cursorStyleFor(const char* term);
// Shows the cursor and gives it the terminal's own shape (the shape only when the run
// changed it, see terminal.cpp).
Bytes cursorRestoreBytesFor(CursorStyle style);
// The same for this process's TERM, built on the first call.
const Bytes& cursorRestoreBytes();
