// The console's operations change the model and tell the writer what happened, in this
// order: leavingRow before the cursor leaves its row (by a line end, a locate elsewhere,
// the right edge, or a clear), then the model's change, then the event that follows it.
// Each writer has handlers only for the events it takes.
#include "platform/console.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/terminal.h"

namespace {

// The events a writer has no handler for: it takes no notice of them.
template <typename Writer> void leavingRow(Console&, Writer&, bool) {}
template <typename Writer> void cleared(Console&, Writer&) {}
template <typename Writer> void cellPut(Console&, Writer&, Byte) {}
template <typename Writer> void cursorMoved(Console&, Writer&, ScreenStep, Byte) {}
template <typename Writer> void lineEnded(Console&, Writer&, ScreenStep) {}
template <typename Writer> void located(Console&, Writer&) {}
template <typename Writer> void beeped(Console&, Writer&) {}
template <typename Writer> void shapeSet(Console&, Writer&, bool) {}
template <typename Writer> void flushing(Console&, Writer&) {}
template <typename Writer> void finishing(Console&, Writer&) {}
template <typename Writer> bool progressDue(const Console&, const Writer&) { return false; }
// Whether the writer takes a run of cells within a row as one event (cellsPut) rather
// than cell by cell; the terminal's drawing looks at every cell.
template <typename Writer> constexpr bool takesRuns = false;
template <> constexpr bool takesRuns<NoWriter> = true;
template <> constexpr bool takesRuns<PlainWriter> = true;
void cellsPut(Console&, NoWriter&, int, int) {}

constexpr int UNKNOWN_ROWS = 25;
constexpr int MAX_COLUMNS = 80;

Console consoleOf(int fd, int rows, int columns) {
  Console console;
  console.screen = makeScreen(rows, columns);
  console.fd = fd;
  return console;
}

// One write loop: partial writes, EINTR and a full non-blocking descriptor all go on.
// The console has nowhere to report a refused write; what is left is dropped.
void writeOut(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd wait{fd, POLLOUT, 0};
      ::poll(&wait, 1, -1);
    } else {
      return;
    }
  }
}

void writePending(Console& console) {
  if (console.fd >= 0 && !console.pending.empty()) writeOut(console.fd, console.pending);
  console.pending.clear();
}

// The terminal's size where it knows one; rows and columns stay as they are otherwise.
void terminalSize(int fd, int& rows, int& columns) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return;
  if (size.ws_row > 0) rows = size.ws_row;
  if (size.ws_col > 0) columns = std::min<int>(MAX_COLUMNS, size.ws_col);
}

// Tells the console's writer of an event: event(console, writer).
template <typename Event>
void tell(Console& console, Event event) {
  std::visit([&](auto& writer) { event(console, writer); }, console.writer);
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
  tell(console, [](Console& c, auto& w) { leavingRow(c, w, false); });
  blankScreen(console.screen);
  tell(console, [](Console& c, auto& w) { cleared(c, w); });
}

void writeText(Console& console, std::span<const Byte> text) {
  if (console.screen.cursorColumn != 1 && !fitsInRow(console.screen, text.size())) writeLineEnd(console);
  writeRaw(console, text);
}

void writeRaw(Console& console, std::span<const Byte> text) {
  Screen& screen = console.screen;
  // Text that ends before the last column neither wraps nor leaves its row: for a writer
  // that takes runs, its cells are put in one step (the count-down, once per song).
  if (!text.empty() && text.size() < static_cast<std::size_t>(screen.columns - screen.cursorColumn + 1)) {
    const bool put = std::visit(
        [&](auto& w) {
          if constexpr (takesRuns<std::decay_t<decltype(w)>>) {
            Bytes& row = screen.cells[static_cast<std::size_t>(screen.cursorRow - 1)];
            const int first = screen.cursorColumn;
            std::copy(text.begin(), text.end(), row.begin() + (first - 1));
            screen.cursorColumn += static_cast<int>(text.size());
            cellsPut(console, w, first, screen.cursorColumn - 1);
            return true;
          } else {
            return false;
          }
        },
        console.writer);
    if (put) return;
  }
  for (Byte b : text) {
    setCell(screen, b);
    tell(console, [b](Console& c, auto& w) { cellPut(c, w, b); });
    if (screen.cursorColumn == screen.columns) tell(console, [](Console& c, auto& w) { leavingRow(c, w, false); });
    const ScreenStep step = advanceCursor(screen);
    tell(console, [step, b](Console& c, auto& w) { cursorMoved(c, w, step, b); });
  }
}

void writeLineEnd(Console& console) {
  tell(console, [](Console& c, auto& w) { leavingRow(c, w, true); });
  const ScreenStep step = newLine(console.screen);
  tell(console, [step](Console& c, auto& w) { lineEnded(c, w, step); });
}

void writeLineAt(Console& console, int row, std::span<const Byte> text) {
  // The transcript takes the usual such line straight away, without the events.
  if (PlainWriter* plain = std::get_if<PlainWriter>(&console.writer); plain && putLineAt(console, *plain, row, text))
    return;
  locate(console, row, 1);
  writeText(console, text);
  writeLineEnd(console);
}

void locate(Console& console, int row, int column) {
  if (std::clamp(row, 1, console.screen.rows) != console.screen.cursorRow)
    tell(console, [](Console& c, auto& w) { leavingRow(c, w, false); });
  placeCursor(console.screen, row, column);
  tell(console, [](Console& c, auto& w) { located(c, w); });
}

void beep(Console& console) {
  tell(console, [](Console& c, auto& w) { beeped(c, w); });
}

void setCursorShape(Console& console, bool insertMode) {
  tell(console, [insertMode](Console& c, auto& w) { shapeSet(c, w, insertMode); });
}

void flushConsole(Console& console) {
  tell(console, [](Console& c, auto& w) { flushing(c, w); });
  writePending(console);
}

void flushProgress(Console& console) {
  // Only a terminal's screen follows the terminal's signals; a transcript waits for none.
  if (std::holds_alternative<TerminalWriter>(console.writer)) followTerminal(console);
  bool due = false;
  std::visit([&](const auto& writer) { due = progressDue(console, writer); }, console.writer);
  if (due) flushConsole(console);
}

void finishConsole(Console& console) {
  flushConsole(console);
  tell(console, [](Console& c, auto& w) { finishing(c, w); });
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
  if (TerminalWriter* writer = std::get_if<TerminalWriter>(&console.writer)) redrawLater(console, *writer);
  return resize;
}

ConsoleResize followTerminal(Console& console) {
  const TerminalChanges changes = takeTerminalChanges();
  TerminalWriter* writer = std::get_if<TerminalWriter>(&console.writer);
  if (writer == nullptr) return ConsoleResize{};
  if (changes.continued) redrawLater(console, *writer);
  if (!changes.resized) return ConsoleResize{};
  int rows = console.screen.rows;
  int columns = console.screen.columns;
  terminalSize(console.fd, rows, columns);
  return resizeConsole(console, rows, columns);
}
