// What kind of terminal the output is: whether it takes the ANSI drawing, how it is told
// the cursor's shape, and the bytes that give it its cursor back at the end.
#pragma once

#include <string_view>

#include "base/basics.h"

// How a terminal is told the cursor's shape: DECSCUSR (xterm, tmux, VTE), the Linux
// console's own sequence, or not at all.
enum class CursorStyle { None, Decscusr, DecscusrVte, LinuxConsole };

// True when fd is a terminal.
bool isTerminal(int fd);
// The size the terminal on fd tells, each 0 where it tells none (no terminal, a size unset).
// The one ask for a terminal's size: the console's screen and the command line's progress
// line both take it from here.
struct WindowSize {
  int rows = 0;
  int columns = 0;
};
WindowSize windowSizeOf(int fd);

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
