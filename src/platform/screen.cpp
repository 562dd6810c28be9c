#include "platform/screen.h"

#include <algorithm>

namespace {

// The top row is lost, every other row moves up one, the bottom row is new and blank.
void scrollUp(Screen& screen) {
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
  const Bytes& cells = screen.cells.at(static_cast<std::size_t>(row - 1));
  return std::string(cells.begin(), cells.begin() + screen.columns);
}

void blankScreen(Screen& screen) {
  screen.cells.assign(static_cast<std::size_t>(screen.rows),
                      Bytes(static_cast<std::size_t>(screen.columns), ' '));
  screen.cursorRow = 1;
  screen.cursorColumn = 1;
}

void setCell(Screen& screen, Byte b) {
  screen.cells[static_cast<std::size_t>(screen.cursorRow - 1)]
              [static_cast<std::size_t>(screen.cursorColumn - 1)] = b;
}

ScreenStep advanceCursor(Screen& screen) {
  if (screen.cursorColumn < screen.columns) {
    ++screen.cursorColumn;
    return ScreenStep{};
  }
  return newLine(screen);
}

ScreenStep putByte(Screen& screen, Byte b) {
  setCell(screen, b);
  return advanceCursor(screen);
}

ScreenStep newLine(Screen& screen) {
  screen.cursorColumn = 1;
  if (screen.cursorRow < screen.rows) {
    ++screen.cursorRow;
    return ScreenStep{true, false};
  }
  scrollUp(screen);
  return ScreenStep{true, true};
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
  const std::size_t width = std::max(screen.cells.front().size(), static_cast<std::size_t>(columns));
  for (Bytes& row : screen.cells) row.resize(width, ' ');
  int taken = 0;
  if (screen.cursorRow > rows) {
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
