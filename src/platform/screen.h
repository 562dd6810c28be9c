// The screen as a model: rows of cells and a cursor, with the wrap, scroll and
// row-fitting rules of the console. Rows and columns count from 1.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "base/basics.h"

struct Screen {
  int rows = 25;
  int columns = 80;
  // rows × at least `columns` bytes, spaces when blank; a row keeps its cells beyond a
  // narrowed width, so that they show again when the screen widens
  std::vector<Bytes> cells;
  int cursorRow = 1;
  int cursorColumn = 1;
};

// What moving the cursor on did, so that a drawer can follow the model.
struct ScreenStep {
  bool wrapped = false;   // the cursor went on to column 1 of the next row
  bool scrolled = false;  // ... and that row was a new one at the bottom
};

// A blank screen with the cursor at 1,1; sizes below 1 become 1.
Screen makeScreen(int rows, int columns);
// Row r as text, all `columns` cells, trailing spaces kept.
std::string screenRow(const Screen& screen, int row);

// All cells blank, cursor at 1,1.
void blankScreen(Screen& screen);
// Puts a byte into the cell under the cursor; the cursor does not move.
void setCell(Screen& screen, Byte b);
// The cursor one cell on: past the right edge to column 1 of the next row, and at the
// last row the text scrolls up one row instead of the cursor moving down.
ScreenStep advanceCursor(Screen& screen);
// Puts text into the cursor's row from the cursor on, and the cursor behind it: text that
// ends before the last column, so that nothing wraps.
void putRun(Screen& screen, std::span<const Byte> text);
// Puts a line at column 1 of `row`, and the cursor at column 1 of the next row, as placing
// the cursor, putting the cells and a line end would, when that is plain: the line is
// not empty, ends before the last column and `row` is above the last row, so that nothing
// wraps or scrolls. Returns false, having changed nothing, in any other case.
bool putLineAt(Screen& screen, int row, std::span<const Byte> text);
// A line end: column 1 of the next row, scrolling at the last row.
ScreenStep newLine(Screen& screen);
// The cursor to row, column, kept inside the screen.
void placeCursor(Screen& screen, int row, int column);
// True when an item of `length` cells fits into the rest of the cursor's row.
bool fitsInRow(const Screen& screen, std::size_t length);
// A new size (below 1 becomes 1). Rows are added or taken at the bottom, but taken at
// the top as far as needed to keep the cursor's row; the cursor stays in its cell or,
// past the new width, goes to the last column. Returns the number of rows taken at the top.
int resizeScreen(Screen& screen, int rows, int columns);
// Blanks `count` cells of a text that starts at `row`, `column` as a screen `columns`
// wide lays it out, row after row; its rows above or below the screen are skipped.
void blankLaidOut(Screen& screen, int row, int column, std::size_t count, int columns);
