// A small terminal interpreter for tests: feeds it the bytes a program sends to a
// terminal and shows what a user would see. It behaves like xterm with automatic margins:
// a character written in the last column leaves the cursor there with the wrap pending,
// and the next printable character goes on at column 1 of the next row. Every byte from
// 0x20 on except 0x7F is one cell, as on an 8-bit terminal; with `utf8` set, every UTF-8
// character is one cell instead, and a broken sequence shows as U+FFFD.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/basics.h"

struct VtScreen {
  int rows = 25;
  int columns = 80;
  std::vector<std::u32string> cells;  // rows × columns characters, spaces when blank
  int cursorRow = 1;
  int cursorColumn = 1;
  bool pendingWrap = false;
  int bells = 0;
  int cursorShape = -1;  // last DECSCUSR value (CSI n SP q), -1 when none came
  int linuxCursor = -1;  // last Linux console cursor value (CSI ? n c), -1 when none came
  bool cursorVisible = true;
  int ignored = 0;    // sequences parsed and ignored
  bool utf8 = false;  // decode UTF-8 (set before the first byte is fed)
  int escapes = 0;    // ESC bytes seen

  // Parser state between calls.
  enum class Mode { Ground, Escape, EscapeCharset, Csi, Osc, OscEscape } mode = Mode::Ground;
  std::string sequence;   // parameters and intermediates of the sequence being read
  char32_t utf8Char = 0;  // a UTF-8 character begun in the text: its bits so far
  int utf8Left = 0;       // ... and the continuation bytes still to come
};

VtScreen makeVtScreen(int rows, int columns);
void feedVt(VtScreen& vt, std::string_view bytes);
void feedVt(VtScreen& vt, const Bytes& bytes);
// The window got a new size: rows and columns are cut or padded with blanks at the
// bottom and right, the cursor kept inside (as xterm does without reflowing).
void resizeVt(VtScreen& vt, int rows, int columns);
// Row r (from 1) as text, all columns, trailing spaces kept: each cell as its byte, or
// in UTF-8 with `utf8` set.
std::string vtRow(const VtScreen& vt, int row);
// The same without its trailing spaces.
std::string vtTrimmedRow(const VtScreen& vt, int row);
// All rows, each with its trailing spaces removed, joined by "\n" (for test messages).
std::string vtText(const VtScreen& vt);
