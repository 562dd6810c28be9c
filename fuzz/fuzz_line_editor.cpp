// The name line's editor and its echo, over any keys and any screen size. Input: rows,
// columns, where the line starts, a byte of options (console kind, UTF-8 0x20, resizes
// 0x40, erase byte 0x80) and the byte that stands for a pause in the terminal's bytes; the rest are the keys, fed once as
// piped bytes and once through the terminal's key decoder. The line never outgrows 255
// characters, the cursor stays in the line and on the screen, and the echo shows the line.
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <optional>

#include "platform/console.h"
#include "platform/key_decoder.h"
#include "base/ends.h"
#include "dialogue/line_editor.h"

namespace {

void check(bool holds) {
  if (!holds) __builtin_trap();
}

struct Session {
  Console console;
  LineSession line;
};

// The screen place of character `index` of the line, as the echo lays it out.
void placeOf(const Session& s, std::size_t index, long& row, long& column) {
  const long columns = s.console.screen.columns;
  const long offset = static_cast<long>(s.line.echo.column - 1) + static_cast<long>(index);
  row = s.line.echo.row + offset / columns;
  column = offset % columns + 1;
}

void checkInvariants(const Session& s) {
  const Screen& screen = s.console.screen;
  check(s.line.editor.line.size() <= NAME_LINE_MAX);
  check(s.line.editor.cursor <= s.line.editor.line.size());
  check(screen.cursorRow >= 1 && screen.cursorRow <= screen.rows);
  check(screen.cursorColumn >= 1 && screen.cursorColumn <= screen.columns);
  if (s.line.echo.row < 1) return;  // the line's start scrolled off a screen too small for it
  for (std::size_t i = 0; i < s.line.editor.line.size(); ++i) {
    long row, column;
    placeOf(s, i, row, column);
    check(row <= screen.rows);
    const Bytes& cells = screen.cells[static_cast<std::size_t>(row - 1)];
    check(cells.size() >= static_cast<std::size_t>(screen.columns));
    check(cells[static_cast<std::size_t>(column - 1)] == s.line.editor.line[i]);
  }
  long row, column;
  placeOf(s, s.line.editor.cursor, row, column);
  if (row <= screen.rows) check(screen.cursorRow == row && screen.cursorColumn == column);
}

// One key as the dialogue handles it; a finished or broken line starts a fresh one on the
// next row, as a refused line does.
void press(Session& s, const Key& key) {
  const EditResult result = stepLine(s.console, s.line, key);
  if (result == EditResult::Done || result == EditResult::Break) {
    if (result == EditResult::Break) writeRaw(s.console, bytesOf(BREAK_TEXT));
    writeLineEnd(s.console);
    s.line = startLine(s.console);
    setCursorShape(s.console, false);
    flushConsole(s.console);
    return;
  }
  flushConsole(s.console);
  checkInvariants(s);
}

void pressIf(Session& s, const std::optional<Key>& key) {
  if (key) press(s, *key);
}

Session startSession(int rows, int columns, int row, int column, Byte options) {
  static const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  Session s;
  // The model alone, or the model written out as plain text or as ANSI drawing.
  switch (options % 3) {
    case 0: s.console = modelConsole(rows, columns); break;
    case 1: s.console = plainConsole(devNull, rows, columns); break;
    case 2:
      s.console = terminalConsole(devNull, rows, columns, static_cast<CursorStyle>((options / 3) % 4));
      std::get<TerminalWriter>(s.console.writer).utf8 = (options & 0x20) != 0;
      break;
  }
  clearScreen(s.console);
  locate(s.console, row, column);
  s.line = startLine(s.console);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const int rows = 3 + data[0] % 58;
  const int columns = 20 + data[1] % 61;
  const int row = 1 + data[2] % rows;
  const int column = 1 + data[3] % columns;
  const Byte options = data[4];
  const Byte pause = size > 5 ? data[5] : 0;
  const std::uint8_t* keys = data + 6;
  const std::size_t count = size > 6 ? size - 6 : 0;

  {  // (a) piped input: every byte is one key; with option bit 0x40 the pause byte and
     // the two after it stand for a new window size instead
    Session s = startSession(rows, columns, row, column, options);
    for (std::size_t i = 0; i < count; ++i) {
      if ((options & 0x40) && keys[i] == pause && i + 2 < count) {
        relayLine(s.console, s.line, resizeConsole(s.console, 1 + keys[i + 1] % 60, 1 + keys[i + 2] % 80));
        flushConsole(s.console);
        checkInvariants(s);
        i += 2;
        continue;
      }
      press(s, charKey(keys[i]));
    }
    finishConsole(s.console);
  }
  {  // (b) a terminal: bytes through the decoder, the pause byte standing for a wait
    Session s = startSession(rows, columns, row, column, options);
    KeyDecoder decoder;
    if (options & 0x80) decoder.erase = 0x08;
    decoder.utf8 = (options & 0x20) != 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (keys[i] == pause) pressIf(s, expire(decoder));
      pressIf(s, feed(decoder, keys[i]));
      pressIf(s, takeQueued(decoder));
      check(decoder.pending.size() <= 64);
    }
    pressIf(s, expire(decoder));
    check(!decoderWaiting(decoder));
    finishConsole(s.console);
  }
  return 0;
}
