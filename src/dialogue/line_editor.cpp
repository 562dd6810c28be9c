/*
 * Edits one typed line and keeps its echo on the screen in step. stepLine is the way through for
 * each key: applyKey changes the buffer alone, then drawLine rewrites the screen from the first
 * character that differs. The echo remembers where the line starts and how many characters it last
 * showed, and placeOf derives every screen position from that start. So the start has to be
 * corrected whenever the screen scrolls or changes its width. The cursor stays between 0 and the
 * line's length, where the length means just behind the last character.
 */
#include "dialogue/line_editor.h"

#include <algorithm>

namespace {

bool isWordByte(Byte b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'); }

// Control bytes that are typed into the line like letters.
bool isTypedControl(Byte b) {
  return b == 0x01 || b == 0x04 || b == 0x0F || b == 0x10 || b == 0x11 || b == 0x13 || (b >= 0x16 && b <= 0x1A);
}

// Overwriting keeps the length, so the limit counts only where the line would grow: a full line of
// 255 still takes new characters over old ones.
EditResult typeChar(LineEditor& e, Byte b) {
  if (e.insertMode || e.cursor == e.line.size()) {
    if (e.line.size() >= NAME_LINE_MAX) return EditResult::Beep;
    e.line.insert(e.line.begin() + static_cast<std::ptrdiff_t>(e.cursor), b);
  } else {
    e.line[e.cursor] = b;
  }
  ++e.cursor;
  return EditResult::Continue;
}

void deleteAt(LineEditor& e, std::size_t at) {
  if (at < e.line.size()) e.line.erase(e.line.begin() + static_cast<std::ptrdiff_t>(at));
}

// Skips back over separators, then over the word before them: in "AB CD" the cursor goes from 5 to
// 3, and from 3 to 0.
std::size_t previousWord(const LineEditor& e) {
  std::size_t p = e.cursor;
  while (p > 0 && !isWordByte(e.line[p - 1])) --p;
  while (p > 0 && isWordByte(e.line[p - 1])) --p;
  return p;
}

// The reverse order of previousWord, so that it stops at the start of a word: in "AB CD" from 0
// over AB to 2, then over the blank to 3.
std::size_t nextWord(const LineEditor& e) {
  std::size_t p = e.cursor;
  while (p < e.line.size() && isWordByte(e.line[p])) ++p;
  while (p < e.line.size() && !isWordByte(e.line[p])) ++p;
  return p;
}

// The keys that move the cursor or end the line; they also switch insert mode off.
enum class Move { None, Left, Right, Home, End, WordLeft, WordRight, KillEnd, Clear, Enter, Ignore };

Move moveOf(const Key& key) {
  switch (key.name) {
    case KeyName::Left: return Move::Left;
    case KeyName::Right: return Move::Right;
    case KeyName::Home: return Move::Home;
    case KeyName::End: return Move::End;
    case KeyName::CtrlLeft: return Move::WordLeft;
    case KeyName::CtrlRight: return Move::WordRight;
    case KeyName::CtrlEnd: return Move::KillEnd;
    case KeyName::Char: break;
    // None leaves the key to the second half of applyKey, with insert mode untouched.
    default: return Move::None;
  }
  switch (key.byte) {
    case 0x0D: return Move::Enter;
    case 0x1B:
    case 0x15: return Move::Clear;
    case 0x1D: return Move::Left;
    case 0x1C: return Move::Right;
    case 0x0B: return Move::Home;
    case 0x0E: return Move::End;
    case 0x02: return Move::WordLeft;
    case 0x06: return Move::WordRight;
    case 0x05: return Move::KillEnd;
    case 0x0A: return Move::Ignore;
    default: return Move::None;
  }
}

}  // namespace

EditResult applyKey(LineEditor& e, const Key& key) {
  if (Move move = moveOf(key); move != Move::None) {
    e.insertMode = false;
    switch (move) {
      case Move::Enter: return EditResult::Done;
      case Move::Clear:
        e.line.clear();
        e.cursor = 0;
        break;
      case Move::Left:
        if (e.cursor > 0) --e.cursor;
        break;
      case Move::Right:
        // At the end of the line there is nothing to step over, so a blank is typed; in a full
        // line this beeps.
        if (e.cursor == e.line.size()) return typeChar(e, ' ');
        ++e.cursor;
        break;
      case Move::Home: e.cursor = 0; break;
      case Move::End: e.cursor = e.line.size(); break;
      case Move::WordLeft: e.cursor = previousWord(e); break;
      case Move::WordRight: e.cursor = nextWord(e); break;
      case Move::KillEnd: e.line.resize(e.cursor); break;
      default: break;
    }
    return EditResult::Continue;
  }
  switch (key.name) {
    case KeyName::Break: return EditResult::Break;
    case KeyName::Delete: deleteAt(e, e.cursor); return EditResult::Continue;
    case KeyName::Insert: e.insertMode = !e.insertMode; return EditResult::Continue;
    case KeyName::Function: return EditResult::Continue;
    case KeyName::Char: break;
    default: return EditResult::Beep;
  }
  const Byte b = key.byte;
  switch (b) {
    case 0x03: return EditResult::Break;
    case 0x08:
      // At the start of the line nothing stands before the cursor, so this key deletes the
      // character under it, as Delete does.
      if (e.cursor == 0) {
        deleteAt(e, 0);
      } else {
        --e.cursor;
        deleteAt(e, e.cursor);
      }
      return EditResult::Continue;
    case 0x7F: deleteAt(e, e.cursor); return EditResult::Continue;
    case 0x12: e.insertMode = !e.insertMode; return EditResult::Continue;
    case 0x14: return EditResult::Continue;
    case 0x09: {
      // Up to the next multiple of 8: from 3 it types 5 blanks, from 8 a full 8. In overwrite mode
      // they replace what stands there.
      std::size_t spaces = 8 - e.cursor % 8;
      for (std::size_t k = 0; k < spaces; ++k)
        if (typeChar(e, ' ') == EditResult::Beep) return EditResult::Beep;
      return EditResult::Continue;
    }
    default: break;
  }
  if (b >= 0x20 || isTypedControl(b)) return typeChar(e, b);
  return EditResult::Beep;
}

namespace {

struct Place {
  int row;
  int column;
};

// Counts cells from the start of the echo's row, with screen columns from 1. With 80 columns and
// an echo from column 3, index 77 is offset 79, column 80 of the same row; index 78 is offset 80,
// column 1 of the next.
Place placeOf(const Console& console, const LineEcho& echo, std::size_t index) {
  const int columns = console.screen.columns;
  const long offset = static_cast<long>(echo.column - 1) + static_cast<long>(index);
  return Place{echo.row + static_cast<int>(offset / columns), static_cast<int>(offset % columns) + 1};
}

void moveTo(Console& console, Place place) {
  // A line with more rows than the screen can have its start above row 1, so a place in it may lie
  // outside the screen.
  place.row = std::clamp(place.row, 1, console.screen.rows);
  if (console.screen.cursorRow != place.row || console.screen.cursorColumn != place.column)
    locate(console, place.row, place.column);
}

// Writing past the last row scrolls the screen; the echo's start moves up with it.
void moveEchoUpWithScroll(const Console& console, LineEcho& echo, std::size_t written) {
  // With 25 rows of 80 columns and an echo from row 25, column 3, 78 characters reach row 26, so
  // the start moves to row 24.
  int expected = placeOf(console, echo, written).row;
  if (expected > console.screen.rows) echo.row -= expected - console.screen.rows;
}

}  // namespace

LineEcho startEcho(const Console& console) {
  return LineEcho{console.screen.cursorRow, console.screen.cursorColumn, 0};
}

void drawLine(Console& console, LineEcho& echo, const LineEditor& editor, std::size_t from) {
  from = std::min(from, editor.line.size());
  // The longer of the old and new lengths, so that a shortened line is covered whole: with 5
  // shown, 4 left and `from` 2, two characters and one blank are written. If nothing differs, only
  // the cursor moves.
  const std::size_t end = std::max(editor.line.size(), echo.shown);
  if (from < end) {
    moveTo(console, placeOf(console, echo, from));
    Bytes text(editor.line.begin() + static_cast<std::ptrdiff_t>(from), editor.line.end());
    text.resize(end - from, ' ');  // blanks over characters that are gone
    writeRaw(console, text);
    moveEchoUpWithScroll(console, echo, end);
  }
  echo.shown = editor.line.size();
  moveTo(console, placeOf(console, echo, editor.cursor));
}

void cursorToLineEnd(Console& console, LineEcho& echo, const LineEditor& editor) {
  moveTo(console, placeOf(console, echo, editor.line.size()));
}

void relayLine(Console& console, LineSession& session, const ConsoleResize& resize) {
  if (!resize.changed) return;
  LineEcho& echo = session.echo;
  // Blanking needs the echo's old start and length, so it comes before they are changed. With
  // `shown` then at 0, drawLine adds no blanks for the old text.
  blankOldLayout(console, resize, echo.row, echo.column, echo.shown);
  echo.row = std::max(echo.row - resize.rowsTaken, 1);
  echo.column = std::min(echo.column, console.screen.columns);
  echo.shown = 0;
  drawLine(console, echo, session.editor, 0);
}

LineSession startLine(const Console& console) { return LineSession{LineEditor{}, startEcho(console)}; }

EditResult stepLine(Console& console, LineSession& session, const Key& key) {
  LineEditor& editor = session.editor;
  const Bytes before = editor.line;
  const bool wasInsert = editor.insertMode;
  const EditResult result = applyKey(editor, key);
  if (result == EditResult::Done || result == EditResult::Break) {
    cursorToLineEnd(console, session.echo, editor);
    return result;
  }
  // The drawing still follows a beep, since a tab may have typed some of its blanks before the
  // line was full.
  if (result == EditResult::Beep) beep(console);
  std::size_t from = 0;
  while (from < before.size() && from < editor.line.size() && before[from] == editor.line[from]) ++from;
  drawLine(console, session.echo, editor, from);
  if (editor.insertMode != wasInsert) setCursorShape(console, editor.insertMode);
  return result;
}
