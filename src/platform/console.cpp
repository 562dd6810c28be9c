// The console's operations change the model and tell the writer what happened, in this
// order: leavingRow before the cursor leaves its row (by a line end, a locate elsewhere,
// the right edge, or a clear), then the model's change, then the event that follows it.
// Each writer is told only of the events its table (EVENTS_TAKEN_BY) states.
#include "platform/console.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>
#include <unistd.h>

#include "platform/io.h"
#include "platform/terminal.h"
#include "platform/terminal_kind.h"

namespace {

constexpr int UNKNOWN_ROWS = 25;
constexpr int MAX_COLUMNS = 80;

Console consoleOf(int fd, int rows, int columns) {
  Console console;
  console.screen = makeScreen(rows, columns);
  console.fd = fd;
  return console;
}

// A full non-blocking descriptor is waited for. The console has nowhere to report a
// refused write; what is left is dropped.
void writeOut(int fd, const Bytes& bytes) { (void)writeEvery(fd, bytes, true); }

void writePending(Console& console) {
  if (console.fd >= 0 && !console.pending.empty()) writeOut(console.fd, console.pending);
  console.pending.clear();
}

// The terminal's size where it knows one; rows and columns stay as they are otherwise.
void terminalSize(int fd, int& rows, int& columns) {
  const WindowSize size = windowSizeOf(fd);
  if (size.rows > 0) rows = size.rows;
  if (size.columns > 0) columns = std::min(MAX_COLUMNS, size.columns);
}

// Tells the console's writer of an event if its table states a handler for it: `Pick`
// takes the event's handler out of a table (one of the pickers below).
template <typename Pick, typename... Args>
void tell(Console& console, Pick, Args... args) {
  std::visit(
      [&](auto& writer) {
        constexpr auto handler = Pick{}(EVENTS_TAKEN_BY<std::remove_reference_t<decltype(writer)>>);
        if constexpr (handler.taken) handler.call(console.screen, console.pending, writer, args...);
      },
      console.writer);
}

constexpr auto LEAVING_ROW = [](const auto& events) { return events.leavingRow; };
constexpr auto CLEARED = [](const auto& events) { return events.cleared; };
constexpr auto CELL_PUT = [](const auto& events) { return events.cellPut; };
constexpr auto CURSOR_MOVED = [](const auto& events) { return events.cursorMoved; };
constexpr auto LINE_ENDED = [](const auto& events) { return events.lineEnded; };
constexpr auto LOCATED = [](const auto& events) { return events.located; };
constexpr auto BEEPED = [](const auto& events) { return events.beeped; };
constexpr auto SHAPE_SET = [](const auto& events) { return events.shapeSet; };
constexpr auto FLUSHING = [](const auto& events) { return events.flushing; };
constexpr auto FINISHING = [](const auto& events) { return events.finishing; };

// Whether a writer gets a run of cells within a row in one step (cellsPut): it takes that
// event, or takes no notice of single cells at all. The terminal's drawing looks at every
// cell.
template <typename Writer>
constexpr bool takesRuns(const WriterEvents<Writer>& events) {
  return events.cellsPut.taken || (!events.cellPut.taken && !events.cursorMoved.taken);
}

}  // namespace

Console openConsole(int fd, bool utf8Locale, bool typedUtf8) {
  if (!drawsAnsiOn(fd)) {
    Console console = plainConsole(fd, UNKNOWN_ROWS, MAX_COLUMNS);
    std::get<PlainWriter>(console.writer).utf8 = typedUtf8;
    return console;
  }
  int rows = UNKNOWN_ROWS;
  int columns = MAX_COLUMNS;
  terminalSize(fd, rows, columns);
  Console console = terminalConsole(fd, rows, columns, cursorStyleFor(std::getenv("TERM")));
  std::get<TerminalWriter>(console.writer).utf8 = utf8Locale;
  return console;
}

Console modelConsole(int rows, int columns) { return consoleOf(-1, rows, columns); }

Console terminalConsole(int fd, int rows, int columns, CursorStyle style) {
  Console console = consoleOf(fd, rows, columns);
  console.writer = TerminalWriter{style};
  return console;
}

Console plainConsole(int fd, int rows, int columns) {
  Console console = consoleOf(fd, rows, columns);
  console.writer = plainWriterFor(console.screen.rows);
  return console;
}

bool drawsOnTerminal(const Console& console) { return std::holds_alternative<TerminalWriter>(console.writer); }

void clearScreen(Console& console) {
  tell(console, LEAVING_ROW, false);
  blankScreen(console.screen);
  tell(console, CLEARED);
}

void writeText(Console& console, std::span<const Byte> text) {
  if (console.screen.cursorColumn != 1 && !fitsInRow(console.screen, text.size())) writeLineEnd(console);
  writeRaw(console, text);
}

void writeRaw(Console& console, std::span<const Byte> text) {
  Screen& screen = console.screen;
  // Text that ends before the last column neither wraps nor leaves its row: for a writer
  // that takes runs, its cells are put in one step, in place of an event or two for each
  // cell (the count-down, once per song). ConsoleRuns.ARunOfCellsIsTheSameAsItsCellsOneByOne
  // holds it equal to writeCells.
  if (!text.empty() && text.size() < static_cast<std::size_t>(screen.columns - screen.cursorColumn + 1)) {
    const bool put = std::visit(
        [&](auto& writer) {
          constexpr auto& events = EVENTS_TAKEN_BY<std::remove_reference_t<decltype(writer)>>;
          if constexpr (takesRuns(events)) {
            const int first = screen.cursorColumn;
            putRun(screen, text);
            if constexpr (events.cellsPut.taken)
              events.cellsPut.call(screen, console.pending, writer, first, screen.cursorColumn - 1);
            return true;
          } else {
            return false;
          }
        },
        console.writer);
    if (put) return;
  }
  writeCells(console, text);
}

void writeCells(Console& console, std::span<const Byte> text) {
  Screen& screen = console.screen;
  for (Byte b : text) {
    setCell(screen, b);
    tell(console, CELL_PUT, b);
    if (screen.cursorColumn == screen.columns) tell(console, LEAVING_ROW, false);
    const ScreenStep step = advanceCursor(screen);
    tell(console, CURSOR_MOVED, step, b);
  }
}

void writeLineEnd(Console& console) {
  tell(console, LEAVING_ROW, true);
  const ScreenStep step = newLine(console.screen);
  tell(console, LINE_ENDED, step);
}

void writeLineAt(Console& console, int row, std::span<const Byte> text) {
  // A writer that takes such a line in one step (the transcript, when nothing else waits
  // to be written out) has the screen put it at once (putLineAt) and gets one event
  // (linePut), where locate, writeText and writeLineEnd would tell it of every cell and
  // every step. It serves the count-down, a short line at row 6 once per song: 7 % fewer
  // instructions an entry on an archive of many one-block entries, where the count-down
  // weighs most. ConsolePlain.ALineAtARowInOneStepIsTheSameAsItsThreeSteps holds
  // it equal to the three steps.
  const bool put = std::visit(
      [&](auto& writer) {
        constexpr auto& events = EVENTS_TAKEN_BY<std::remove_reference_t<decltype(writer)>>;
        if constexpr (events.linePut.taken) {
          if (!events.lineTakenNow.call(console.screen, writer) || !putLineAt(console.screen, row, text))
            return false;
          events.linePut.call(console.screen, console.pending, writer, row, text.size());
          return true;
        } else {
          return false;
        }
      },
      console.writer);
  if (put) return;
  locate(console, row, 1);
  writeText(console, text);
  writeLineEnd(console);
}

void locate(Console& console, int row, int column) {
  if (std::clamp(row, 1, console.screen.rows) != console.screen.cursorRow) tell(console, LEAVING_ROW, false);
  placeCursor(console.screen, row, column);
  tell(console, LOCATED);
}

void beep(Console& console) { tell(console, BEEPED); }

void setCursorShape(Console& console, bool insertMode) { tell(console, SHAPE_SET, insertMode); }

void flushConsole(Console& console) {
  tell(console, FLUSHING);
  writePending(console);
}

void flushProgress(Console& console) {
  // Only a terminal's screen follows the terminal's signals; a transcript waits for none.
  if (drawsOnTerminal(console)) followTerminal(console);
  const bool due = std::visit(
      [&](const auto& writer) {
        constexpr auto& events = EVENTS_TAKEN_BY<std::remove_cv_t<std::remove_reference_t<decltype(writer)>>>;
        if constexpr (events.progressDue.taken)
          return events.progressDue.call(console.pending, writer);
        else
          return false;
      },
      console.writer);
  if (due) flushConsole(console);
}

void finishConsole(Console& console) {
  flushConsole(console);
  tell(console, FINISHING);
  writePending(console);
}

ConsoleResize resizeConsole(Console& console, int rows, int columns) {
  ConsoleResize resize;
  if (std::holds_alternative<PlainWriter>(console.writer)) return resize;
  Screen& screen = console.screen;
  columns = std::min(columns, MAX_COLUMNS);
  resize.oldColumns = screen.columns;
  resize.changed = rows != screen.rows || columns != screen.columns;
  resize.rowsTaken = resizeScreen(screen, rows, columns);
  if (TerminalWriter* writer = std::get_if<TerminalWriter>(&console.writer)) redrawLater(*writer);
  return resize;
}

void blankOldLayout(Console& console, const ConsoleResize& resize, int row, int column, std::size_t count) {
  blankLaidOut(console.screen, row - resize.rowsTaken, column, count, resize.oldColumns);
}

ConsoleResize followTerminal(Console& console) {
  const TerminalChanges changes = takeTerminalChanges();
  TerminalWriter* writer = std::get_if<TerminalWriter>(&console.writer);
  if (writer == nullptr) return ConsoleResize{};
  if (changes.continued) redrawLater(*writer);
  if (!changes.resized) return ConsoleResize{};
  int rows = console.screen.rows;
  int columns = console.screen.columns;
  terminalSize(console.fd, rows, columns);
  return resizeConsole(console, rows, columns);
}
