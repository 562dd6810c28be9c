// When the output is no terminal, no escape sequence and no control byte but "\n" is
// written: each row goes out as plain text, once it is finished (see writeOutRow).
#include "platform/plain_writer.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/console.h"
#include "platform/cp437.h"

namespace {

// Output that is no terminal gets the count-down a few kilobytes at a time: one write
// per song would cost more than reading the archive.
constexpr std::size_t PROGRESS_BATCH = 4096;

// The row's cells up to the furthest column written on it.
std::span<const Byte> rowText(const Console& console, const PlainWriter& writer, int row) {
  const Bytes& cells = console.screen.cells[static_cast<std::size_t>(row - 1)];
  return std::span<const Byte>(cells.data(), static_cast<std::size_t>(writer.length[static_cast<std::size_t>(row - 1)]));
}

template <typename Iterator>
void appendCells(Bytes& out, Iterator from, Iterator to, bool utf8) {
  if (!utf8) {
    out.insert(out.end(), from, to);
    return;
  }
  for (; from != to; ++from) appendCellUtf8(out, *from);
}

// Writes out what changed on a row. `leaving` closes the row with "\n"; otherwise (a
// flush) the row stays open, and when the row was only added to by the time it is written
// out again, just the added cells follow. A row changed inside what was already written
// out starts over on a line of its own.
void writeOutRow(Console& console, PlainWriter& writer, int row, bool leaving) {
  const auto index = static_cast<std::size_t>(row - 1);
  const bool open = writer.openRow == row;
  Bytes& out = console.pending;
  if (writer.dirty[index]) {
    const std::span<const Byte> text = rowText(console, writer, row);
    const Bytes& shown = writer.openText;
    if (open && text.size() >= shown.size() && std::equal(shown.begin(), shown.end(), text.begin())) {
      appendCells(out, text.begin() + static_cast<std::ptrdiff_t>(shown.size()), text.end(), writer.utf8);
    } else {
      if (open) out.push_back('\n');
      appendCells(out, text.begin(), text.end(), writer.utf8);
    }
    writer.dirty[index] = false;
    if (!leaving) {
      writer.openRow = row;
      writer.openText.assign(text.begin(), text.end());
    }
  } else if (!open) {
    return;
  }
  if (leaving) {
    out.push_back('\n');
    writer.openRow = 0;
    writer.openText.clear();
  }
}

// The rows' bookkeeping follows the model's scroll.
void followScroll(PlainWriter& writer) {
  writer.length.erase(writer.length.begin());
  writer.length.push_back(0);
  writer.dirty.erase(writer.dirty.begin());
  writer.dirty.push_back(false);
}

}  // namespace

PlainWriter plainWriterFor(int rows) {
  PlainWriter writer;
  writer.length.assign(static_cast<std::size_t>(rows), 0);
  writer.dirty.assign(static_cast<std::size_t>(rows), false);
  return writer;
}

void leavingRow(Console& console, PlainWriter& writer, bool byLineEnd) {
  // A row that a line end passes with nothing on it is an empty line of the transcript.
  const auto index = static_cast<std::size_t>(console.screen.cursorRow - 1);
  if (byLineEnd && writer.length[index] == 0) writer.dirty[index] = true;
  writeOutRow(console, writer, console.screen.cursorRow, true);
}

void cleared(Console& console, PlainWriter& writer) {
  const bool utf8 = writer.utf8;
  writer = plainWriterFor(console.screen.rows);
  writer.utf8 = utf8;
}

void cellPut(Console& console, PlainWriter& writer, Byte) {
  const auto index = static_cast<std::size_t>(console.screen.cursorRow - 1);
  writer.length[index] = std::max(writer.length[index], console.screen.cursorColumn);
  writer.dirty[index] = true;
}

void cellsPut(Console& console, PlainWriter& writer, int, int last) {
  const auto index = static_cast<std::size_t>(console.screen.cursorRow - 1);
  writer.length[index] = std::max(writer.length[index], last);
  writer.dirty[index] = true;
}

void cursorMoved(Console&, PlainWriter& writer, ScreenStep step, Byte) {
  if (step.scrolled) followScroll(writer);
}

void lineEnded(Console&, PlainWriter& writer, ScreenStep step) {
  if (step.scrolled) followScroll(writer);
}

void flushing(Console& console, PlainWriter& writer) {
  writeOutRow(console, writer, console.screen.cursorRow, false);
}

void finishing(Console& console, PlainWriter& writer) {
  if (writer.openRow == 0) return;
  writer.openRow = 0;
  writer.openText.clear();
  console.pending.push_back('\n');
}

bool progressDue(const Console& console, const PlainWriter&) { return console.pending.size() >= PROGRESS_BATCH; }

bool putLineAt(Console& console, PlainWriter& writer, int row, std::span<const Byte> text) {
  Screen& screen = console.screen;
  const std::size_t n = text.size();
  if (writer.dirty[static_cast<std::size_t>(screen.cursorRow - 1)] || writer.openRow != 0 || row < 1 ||
      row >= screen.rows || n == 0 || n >= static_cast<std::size_t>(screen.columns))
    return false;
  // What locate, the cells' writing and the line end do for such a line: the row goes out
  // up to its furthest column written, and the cursor stands at the start of the next.
  const auto index = static_cast<std::size_t>(row - 1);
  Byte* const cells = screen.cells[index].data();
  std::memcpy(cells, text.data(), n);
  int& length = writer.length[index];
  length = std::max(length, static_cast<int>(n));
  appendCells(console.pending, cells, cells + length, writer.utf8);
  console.pending.push_back('\n');
  writer.dirty[index] = false;
  screen.cursorRow = row + 1;
  screen.cursorColumn = 1;
  return true;
}
