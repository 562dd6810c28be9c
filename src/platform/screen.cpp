/*
 * Keeps a grid of cells and a cursor that a drawer can mirror. Bytes go in through setCell, putRun
 * or putLineAt, while advanceCursor and newLine move the cursor on and report a wrap or scroll as
 * a ScreenStep. Cell lookups subtract 1 from the cursor's place unchecked, so they rely on it
 * staying within the screen, as the clamping in placeCursor and resizeScreen keeps it.
 */
#include "platform/screen.h"

#include <algorithm>
#include <cstring>

namespace {

// The top row is lost, every other row moves up one, the bottom row is new and blank.
void scrollUp(Screen& screen) {
  // The stored width can exceed `columns` after a narrowing, and resizeScreen takes the first
  // row's size for all rows, so the new row must match. It is read before the erase, which may
  // remove the only row.
  const std::size_t width = screen.cells.back().size();
  screen.cells.erase(screen.cells.begin());
  screen.cells.push_back(Bytes(width, ' '));
}

}  // namespace

Screen makeScreen(int rows, int columns) {
  Screen screen;
  screen.rows = std::max(rows, 1);
  screen.columns = std::max(columns, 1);
  blankScreen(screen);
  return screen;
}

std::string screenRow(const Screen& screen, int row) {
  // Row 0 becomes a huge index after the cast, so at() throws for it as for a row past the end.
  const Bytes& cells = screen.cells.at(static_cast<std::size_t>(row - 1));
  return std::string(cells.begin(), cells.begin() + screen.columns);
}

void blankScreen(Screen& screen) {
  screen.cells.assign(static_cast<std::size_t>(screen.rows), Bytes(static_cast<std::size_t>(screen.columns), ' '));
  screen.cursorRow = 1;
  screen.cursorColumn = 1;
}

void setCell(Screen& screen, Byte b) {
  screen.cells[static_cast<std::size_t>(screen.cursorRow - 1)][static_cast<std::size_t>(screen.cursorColumn - 1)] = b;
}

ScreenStep advanceCursor(Screen& screen) {
  if (screen.cursorColumn < screen.columns) {
    ++screen.cursorColumn;
    return ScreenStep{};
  }
  return newLine(screen);
}

void putRun(Screen& screen, std::span<const Byte> text) {
  Bytes& row = screen.cells[static_cast<std::size_t>(screen.cursorRow - 1)];
  // Nothing is checked here: at column 78 of 80 at most 2 bytes may come, which leave the cursor
  // at 80.
  std::copy(text.begin(), text.end(), row.begin() + (screen.cursorColumn - 1));
  screen.cursorColumn += static_cast<int>(text.size());
}

bool putLineAt(Screen& screen, int row, std::span<const Byte> text) {
  const std::size_t n = text.size();
  if (row < 1 || row >= screen.rows || n == 0 || n >= static_cast<std::size_t>(screen.columns)) return false;
  std::memcpy(screen.cells[static_cast<std::size_t>(row - 1)].data(), text.data(), n);
  screen.cursorRow = row + 1;
  screen.cursorColumn = 1;
  return true;
}

ScreenStep newLine(Screen& screen) {
  screen.cursorColumn = 1;
  if (screen.cursorRow < screen.rows) {
    ++screen.cursorRow;
    return ScreenStep{.wrapped = true, .scrolled = false};
  }
  scrollUp(screen);
  return ScreenStep{.wrapped = true, .scrolled = true};
}

void placeCursor(Screen& screen, int row, int column) {
  screen.cursorRow = std::clamp(row, 1, screen.rows);
  screen.cursorColumn = std::clamp(column, 1, screen.columns);
}

bool fitsInRow(const Screen& screen, std::size_t length) {
  return length <= static_cast<std::size_t>(screen.columns - screen.cursorColumn + 1);
}

int resizeScreen(Screen& screen, int rows, int columns) {
  rows = std::max(rows, 1);
  columns = std::max(columns, 1);
  // Never less than the stored width, so narrowing cuts no cells off.
  const std::size_t width = std::max(screen.cells.front().size(), static_cast<std::size_t>(columns));
  for (Bytes& row : screen.cells) row.resize(width, ' ');
  int taken = 0;
  if (screen.cursorRow > rows) {
    // With the cursor on row 20 and 15 rows wanted, 5 go from the top and the cursor lands on row
    // 15.
    taken = screen.cursorRow - rows;
    screen.cells.erase(screen.cells.begin(), screen.cells.begin() + taken);
    screen.cursorRow -= taken;
  }
  screen.cells.resize(static_cast<std::size_t>(rows), Bytes(width, ' '));
  screen.rows = rows;
  screen.columns = columns;
  screen.cursorColumn = std::min(screen.cursorColumn, columns);
  return taken;
}

void blankLaidOut(Screen& screen, int row, int column, std::size_t count, int columns) {
  const long start = static_cast<long>(column - 1);
  for (std::size_t i = 0; i < count; ++i) {
    const long offset = start + static_cast<long>(i);
    // From column 79 at 80 columns, offsets 78 and 79 stay in `row`, and 80 falls in column 1 of
    // the next. `columns` must be above 0 and within the stored width.
    const long at = row + offset / columns;
    if (at < 1 || at > screen.rows) continue;
    screen.cells[static_cast<std::size_t>(at - 1)][static_cast<std::size_t>(offset % columns)] = ' ';
  }
}
