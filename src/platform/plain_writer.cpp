// When the output is no terminal, no escape sequence and no control byte but "\n" is
// written: each row goes out as plain text, once it is finished (see writeOutRow).
#include "platform/plain_writer.h"

#include <algorithm>
#include <span>

#include "platform/cp437.h"

namespace {

// Output that is no terminal gets the count-down a few kilobytes at a time: one write
// per song would cost more than reading the archive.
constexpr std::size_t PROGRESS_BATCH = 4096;

// The row's cells up to the furthest column written on it.
std::span<const Byte> rowText(const Screen& screen, const PlainWriter& writer, int row) {
  const Bytes& cells = screen.cells[static_cast<std::size_t>(row - 1)];
  return std::span<const Byte>(cells.data(),
                               static_cast<std::size_t>(writer.length[static_cast<std::size_t>(row - 1)]));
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
void writeOutRow(const Screen& screen, Bytes& out, PlainWriter& writer, int row, bool leaving) {
  const auto index = static_cast<std::size_t>(row - 1);
  const bool open = writer.openRow == row;
  if (writer.dirty[index]) {
    const std::span<const Byte> text = rowText(screen, writer, row);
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

// The model scrolled: the rows' marks move up with their rows, and the new bottom row has
// none.
void scrollRowMarks(PlainWriter& writer) {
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

void leavingRow(const Screen& screen, Bytes& out, PlainWriter& writer, bool byLineEnd) {
  // A row that a line end passes with nothing on it is an empty line of the transcript.
  const auto index = static_cast<std::size_t>(screen.cursorRow - 1);
  if (byLineEnd && writer.length[index] == 0) writer.dirty[index] = true;
  writeOutRow(screen, out, writer, screen.cursorRow, true);
}

void cleared(const Screen& screen, Bytes&, PlainWriter& writer) {
  const bool utf8 = writer.utf8;
  writer = plainWriterFor(screen.rows);
  writer.utf8 = utf8;
}

void cellPut(const Screen& screen, Bytes&, PlainWriter& writer, Byte) {
  const auto index = static_cast<std::size_t>(screen.cursorRow - 1);
  writer.length[index] = std::max(writer.length[index], screen.cursorColumn);
  writer.dirty[index] = true;
}

void cellsPut(const Screen& screen, Bytes&, PlainWriter& writer, int, int last) {
  const auto index = static_cast<std::size_t>(screen.cursorRow - 1);
  writer.length[index] = std::max(writer.length[index], last);
  writer.dirty[index] = true;
}

void cursorMoved(const Screen&, Bytes&, PlainWriter& writer, ScreenStep step, Byte) {
  if (step.scrolled) scrollRowMarks(writer);
}

void lineEnded(const Screen&, Bytes&, PlainWriter& writer, ScreenStep step) {
  if (step.scrolled) scrollRowMarks(writer);
}

void flushing(const Screen& screen, Bytes& out, PlainWriter& writer) {
  writeOutRow(screen, out, writer, screen.cursorRow, false);
}

void finishing(const Screen&, Bytes& out, PlainWriter& writer) {
  if (writer.openRow == 0) return;
  writer.openRow = 0;
  writer.openText.clear();
  out.push_back('\n');
}

bool progressDue(const Bytes& out, const PlainWriter&) { return out.size() >= PROGRESS_BATCH; }

bool lineTakenNow(const Screen& screen, const PlainWriter& writer) {
  return !writer.dirty[static_cast<std::size_t>(screen.cursorRow - 1)] && writer.openRow == 0;
}

void linePut(const Screen& screen, Bytes& out, PlainWriter& writer, int row, std::size_t length) {
  // What leavingRow writes for such a line as the cursor leaves its row: the row up to its
  // furthest column written, and its line end.
  const auto index = static_cast<std::size_t>(row - 1);
  int& furthest = writer.length[index];
  furthest = std::max(furthest, static_cast<int>(length));
  const Byte* const cells = screen.cells[index].data();
  appendCells(out, cells, cells + furthest, writer.utf8);
  out.push_back('\n');
  writer.dirty[index] = false;
}
