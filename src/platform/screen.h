// The screen as a model: rows of cells and a cursor, with the wrap, scroll and
// row-fitting rules of the console. Rows and columns count from 1.
#pragma once

#include <string>
#include <vector>

#include "run/basics.h"

struct Screen {
  int rows = 25;
  int columns = 80;
  std::vector<Bytes> cells;  // rows × columns bytes, spaces when blank
  int cursorRow = 1;
  int cursorColumn = 1;
};

Screen makeScreen(int rows, int columns);
// Row r as text, all `columns` cells, trailing spaces kept.
std::string screenRow(const Screen& screen, int row);
