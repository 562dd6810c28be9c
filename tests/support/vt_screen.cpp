/*
 * Interprets a terminal's output stream into a grid of characters that tests can read. feedVt
 * hands each byte to feedByte, a state machine whose mode, partial sequence and partial UTF-8
 * character live in the VtScreen, so input may be cut anywhere between calls. Text goes through
 * print; control bytes and finished sequences move the cursor, blank cells or scroll. Rows and
 * columns count from 1, and sequences it does not act on are tallied in ignored. The vtRow and
 * vtText family turns the grid back into strings.
 */
#include "support/vt_screen.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::u32string blankRow(const VtScreen& vt) { return std::u32string(static_cast<std::size_t>(vt.columns), U' '); }

std::u32string& rowOf(VtScreen& vt, int row) { return vt.cells[static_cast<std::size_t>(row - 1)]; }

void moveTo(VtScreen& vt, int row, int column) {
  // Clamping keeps the cursor inside the grid, which the cell indexing in print and blank relies
  // on. Any explicit move also cancels a wrap still owed.
  vt.cursorRow = std::clamp(row, 1, vt.rows);
  vt.cursorColumn = std::clamp(column, 1, vt.columns);
  vt.pendingWrap = false;
}

void scrollUp(VtScreen& vt) {
  // One row leaves and one comes in, so cells keeps exactly vt.rows entries.
  vt.cells.erase(vt.cells.begin());
  vt.cells.push_back(blankRow(vt));
}

void scrollDown(VtScreen& vt) {
  vt.cells.pop_back();
  vt.cells.insert(vt.cells.begin(), blankRow(vt));
}

void lineFeed(VtScreen& vt) {
  // The column stays as it is; only the row changes, or the screen scrolls at the bottom.
  vt.pendingWrap = false;
  if (vt.cursorRow < vt.rows)
    ++vt.cursorRow;
  else
    scrollUp(vt);
}

void print(VtScreen& vt, char32_t c) {
  // Filling the last column does not wrap at once. On 80 columns the 80th character leaves the
  // cursor at column 80 with pendingWrap set, and the 81st goes to column 1 of the next row. A
  // full bottom row thus does not scroll until more text comes.
  if (vt.pendingWrap) {
    vt.cursorColumn = 1;
    lineFeed(vt);
  }
  rowOf(vt, vt.cursorRow)[static_cast<std::size_t>(vt.cursorColumn - 1)] = c;
  if (vt.cursorColumn < vt.columns)
    ++vt.cursorColumn;
  else
    vt.pendingWrap = true;
}

// Blanks columns from..to (inclusive) of a row.
void blank(VtScreen& vt, int row, int from, int to) {
  // Both ends must lie within the row; the cursor does not move.
  std::u32string& cells = rowOf(vt, row);
  for (int c = from; c <= to; ++c) cells[static_cast<std::size_t>(c - 1)] = U' ';
}

struct CsiParts {
  char marker = 0;            // a private marker: < = > ?
  std::vector<int> params;    // missing values are -1
  std::string intermediates;  // bytes 0x20 to 0x2F
};

// Splits what stands between the introducer and the final byte: "?25" gives marker ? and {25},
// ";5" gives {-1, 5}, and an empty sequence gives no values.
CsiParts splitCsi(const std::string& sequence) {
  CsiParts parts;
  std::size_t i = 0;
  if (i < sequence.size() && std::string_view("<=>?").find(sequence[i]) != std::string_view::npos)
    parts.marker = sequence[i++];
  std::string number;
  bool any = false;
  for (; i < sequence.size(); ++i) {
    const char c = sequence[i];
    if (c >= '0' && c <= '9') {
      number += c;
      any = true;
    } else if (c == ';' || c == ':') {
      parts.params.push_back(number.empty() ? -1 : std::atoi(number.c_str()));
      number.clear();
      any = true;
    } else if (c >= 0x20 && c <= 0x2F) {
      parts.intermediates += c;
    }
  }
  // The last value has no separator behind it. The flag tells "no values at all" from a trailing
  // empty one: "2;" gives {2, -1}.
  if (any) parts.params.push_back(number.empty() ? -1 : std::atoi(number.c_str()));
  return parts;
}

int param(const CsiParts& parts, std::size_t i, int otherwise) {
  // Absent and empty values take the default, but a written 0 stays 0; callers that count from 1
  // raise it themselves.
  if (i >= parts.params.size() || parts.params[i] < 0) return otherwise;
  return parts.params[i];
}

void runCsi(VtScreen& vt, char final) {
  const CsiParts p = splitCsi(vt.sequence);
  // A marker or intermediate byte gives the same final letter another meaning, so such sequences
  // must not run as the plain ones.
  const bool plain = p.marker == 0 && p.intermediates.empty();
  if (plain && (final == 'H' || final == 'f')) {
    moveTo(vt, param(p, 0, 1), param(p, 1, 1));
  } else if (plain && final == 'A') {
    // A count of 0 moves by one, like a missing one. From row 5, a count of 3 leads to row 2, and
    // a count of 9 stops at row 1.
    moveTo(vt, vt.cursorRow - std::max(1, param(p, 0, 1)), vt.cursorColumn);
  } else if (plain && final == 'B') {
    moveTo(vt, vt.cursorRow + std::max(1, param(p, 0, 1)), vt.cursorColumn);
  } else if (plain && final == 'C') {
    moveTo(vt, vt.cursorRow, vt.cursorColumn + std::max(1, param(p, 0, 1)));
  } else if (plain && final == 'D') {
    moveTo(vt, vt.cursorRow, vt.cursorColumn - std::max(1, param(p, 0, 1)));
  } else if (plain && final == 'G') {
    moveTo(vt, vt.cursorRow, param(p, 0, 1));
  } else if (plain && final == 'd') {
    moveTo(vt, param(p, 0, 1), vt.cursorColumn);
  } else if (plain && final == 'J') {
    const int how = param(p, 0, 0);
    // Mode 0 blanks from the cursor to the end, mode 1 from the start up to and including the
    // cursor.
    if (how == 0) {
      blank(vt, vt.cursorRow, vt.cursorColumn, vt.columns);
      for (int r = vt.cursorRow + 1; r <= vt.rows; ++r) blank(vt, r, 1, vt.columns);
    } else if (how == 1) {
      for (int r = 1; r < vt.cursorRow; ++r) blank(vt, r, 1, vt.columns);
      blank(vt, vt.cursorRow, 1, vt.cursorColumn);
    } else if (how == 2 || how == 3) {
      for (int r = 1; r <= vt.rows; ++r) blank(vt, r, 1, vt.columns);
    }
  } else if (plain && final == 'K') {
    const int how = param(p, 0, 0);
    if (how == 0) blank(vt, vt.cursorRow, vt.cursorColumn, vt.columns);
    if (how == 1) blank(vt, vt.cursorRow, 1, vt.cursorColumn);
    if (how == 2) blank(vt, vt.cursorRow, 1, vt.columns);
  } else if (p.marker == 0 && p.intermediates == " " && final == 'q') {
    vt.cursorShape = param(p, 0, 0);
  } else if (p.marker == '?' && final == 'c') {
    vt.linuxCursor = param(p, 0, 0);
  } else if (p.marker == '?' && (final == 'h' || final == 'l') && param(p, 0, 0) == 25) {
    vt.cursorVisible = final == 'h';
  } else {
    ++vt.ignored;
  }
}

// C0 controls act the same in text and inside a control sequence.
bool control(VtScreen& vt, unsigned char b) {
  // True means the byte is used up. Other bytes below 0x20 are swallowed without effect, so they
  // do not reach the grid or a sequence.
  switch (b) {
    case 0x07: ++vt.bells; return true;
    case 0x08: moveTo(vt, vt.cursorRow, vt.cursorColumn - 1); return true;
    // Tab stops lie at columns 9, 17, 25 and so on: column 1 leads to 9, and column 9 to 17.
    // moveTo stops the tab at the last column.
    case 0x09: moveTo(vt, vt.cursorRow, ((vt.cursorColumn - 1) / 8 + 1) * 8 + 1); return true;
    // clang-format off
    case 0x0A: case 0x0B: case 0x0C: lineFeed(vt); return true;
    case 0x0D: vt.cursorColumn = 1; vt.pendingWrap = false; return true;
    // These two abandon a sequence in progress; an escape byte drops it and starts a new one.
    case 0x18: case 0x1A: vt.mode = VtScreen::Mode::Ground; return true;
    case 0x1B: vt.mode = VtScreen::Mode::Escape; vt.sequence.clear(); ++vt.escapes; return true;
    // clang-format on
    default: return b < 0x20;
  }
}

void runEscape(VtScreen& vt, char c) {
  // Ground is the default, so one-letter sequences end here; the introducers below set another
  // mode.
  vt.mode = VtScreen::Mode::Ground;
  switch (c) {
    case '[':
      vt.mode = VtScreen::Mode::Csi;
      vt.sequence.clear();
      break;
    case ']': vt.mode = VtScreen::Mode::Osc; break;
    // clang-format off
    case '(': case ')': case '*': case '+': vt.mode = VtScreen::Mode::EscapeCharset; break;
    // clang-format on
    case 'D': lineFeed(vt); break;
    case 'E':
      vt.cursorColumn = 1;
      lineFeed(vt);
      break;
    case 'M':
      // The mirror image of a line feed: up one row, or scroll down at the top.
      vt.pendingWrap = false;
      if (vt.cursorRow > 1)
        --vt.cursorRow;
      else
        scrollDown(vt);
      break;
    default: ++vt.ignored; break;
  }
}

// UTF-8 in the text: a lead byte starts a character, continuation bytes finish it. A byte
// that breaks a sequence off shows U+FFFD and is then taken on its own, as xterm does.
// True when the byte was taken here.
bool decodeUtf8(VtScreen& vt, unsigned char b) {
  if (vt.utf8Left > 0) {
    if ((b & 0xC0) == 0x80) {
      // Each continuation byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC, and is printed
      // once utf8Left reaches 0.
      vt.utf8Char = (vt.utf8Char << 6) | (b & 0x3F);
      if (--vt.utf8Left == 0) print(vt, vt.utf8Char);
      return true;
    }
    // No return after this: in C3 41 the 41 breaks the character off, shows U+FFFD, and is then
    // handled as the letter A.
    vt.utf8Left = 0;
    print(vt, U'\uFFFD');
  }
  // ASCII is left to the caller, which sorts controls from text.
  if (b < 0x80) return false;
  if (b >= 0xC2 && b <= 0xDF) {
    vt.utf8Char = b & 0x1F;
    vt.utf8Left = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    vt.utf8Char = b & 0x0F;
    vt.utf8Left = 2;
  } else if (b >= 0xF0 && b <= 0xF4) {
    vt.utf8Char = b & 0x07;
    vt.utf8Left = 3;
  } else {
    // Stray continuation bytes and bytes that cannot lead a character, such as C0 or FF, show one
    // replacement each.
    print(vt, U'\uFFFD');
  }
  return true;
}

void appendUtf8Text(std::string& text, char32_t c) {
  // The reverse of decodeUtf8: 0x20AC comes out as E2 82 AC.
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string rowText(const VtScreen& vt, const std::u32string& cells) {
  std::string text;
  for (char32_t c : cells) {
    // Without UTF-8 each cell holds one received byte and gives it back unchanged; with it, a row
    // may be longer in bytes than in columns.
    if (vt.utf8)
      appendUtf8Text(text, c);
    else
      text += static_cast<char>(c);
  }
  return text;
}

void feedByte(VtScreen& vt, unsigned char b) {
  using Mode = VtScreen::Mode;
  switch (vt.mode) {
    case Mode::Ground:
      // Decoding comes first, so that even a control byte breaks off an unfinished character
      // before it acts.
      if (vt.utf8 && decodeUtf8(vt, b)) break;
      if (!control(vt, b) && b != 0x7F) print(vt, b);
      break;
    case Mode::Escape:
      if (!control(vt, b)) runEscape(vt, static_cast<char>(b));
      break;
    case Mode::EscapeCharset:
      // The one byte that names the character set is dropped, so that it does not show as text.
      vt.mode = Mode::Ground;
      ++vt.ignored;
      break;
    case Mode::Csi:
      if (control(vt, b)) break;
      // The final byte ends the sequence; parameter and intermediate bytes before it are collected
      // for splitCsi.
      if (b >= 0x40 && b <= 0x7E) {
        vt.mode = Mode::Ground;
        runCsi(vt, static_cast<char>(b));
      } else {
        vt.sequence += static_cast<char>(b);
      }
      break;
    case Mode::Osc:
      // The string's content is discarded. It ends at BEL or at ESC and a backslash; ESC and any
      // other byte leads back into the string.
      if (b == 0x07) {
        vt.mode = Mode::Ground;
        ++vt.ignored;
      } else if (b == 0x1B)
        vt.mode = Mode::OscEscape;
      break;
    case Mode::OscEscape:
      vt.mode = b == '\\' ? Mode::Ground : Mode::Osc;
      if (b == '\\') ++vt.ignored;
      break;
  }
}

}  // namespace

VtScreen makeVtScreen(int rows, int columns) {
  VtScreen vt;
  vt.rows = rows;
  vt.columns = columns;
  // blankRow reads vt.columns, so the size must be set before this.
  vt.cells.assign(static_cast<std::size_t>(rows), blankRow(vt));
  return vt;
}

void feedVt(VtScreen& vt, std::string_view bytes) {
  for (char c : bytes) feedByte(vt, static_cast<unsigned char>(c));
}

void feedVt(VtScreen& vt, const Bytes& bytes) {
  for (Byte b : bytes) feedByte(vt, b);
}

void resizeVt(VtScreen& vt, int rows, int columns) {
  // Rows are cut or added at the bottom and columns at the right, without rewrapping text. New
  // rows start empty and get their width in the loop below.
  vt.cells.resize(static_cast<std::size_t>(rows), std::u32string());
  for (std::u32string& row : vt.cells) row.resize(static_cast<std::size_t>(columns), U' ');
  vt.rows = rows;
  vt.columns = columns;
  // Must follow the new size, which moveTo clamps against.
  moveTo(vt, vt.cursorRow, vt.cursorColumn);
}

// at throws for a row outside the grid; row 0 wraps to a huge index and throws too.
std::string vtRow(const VtScreen& vt, int row) { return rowText(vt, vt.cells.at(static_cast<std::size_t>(row - 1))); }

std::string vtTrimmedRow(const VtScreen& vt, int row) {
  std::string text = vtRow(vt, row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string vtText(const VtScreen& vt) {
  std::string text;
  for (const std::u32string& cells : vt.cells) {
    const std::string row = rowText(vt, cells);
    const std::size_t end = row.find_last_not_of(' ');
    // A row of nothing but blanks becomes an empty line, so the text has one newline for each
    // screen row.
    text += row.substr(0, end == std::string::npos ? 0 : end + 1);
    text += '\n';
  }
  return text;
}
