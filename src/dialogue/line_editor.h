// The line editor of the name dialogue: a function of (state, key), and the echo of its
// buffer on the console.
#pragma once

#include <cstddef>

#include "platform/console.h"
#include "platform/keys.h"
#include "base/basics.h"

constexpr std::size_t NAME_LINE_MAX = 255;

struct LineEditor {
  Bytes line;
  std::size_t cursor = 0;   // 0 is the start of the line
  bool insertMode = false;  // every line starts in overwrite mode
};

enum class EditResult { Continue, Done, Break, Beep };

EditResult applyKey(LineEditor& editor, const Key& key);

// Where the echo stands on the screen: the row and column of the line's first character.
struct LineEcho {
  int row = 1;
  int column = 1;
  std::size_t shown = 0;  // characters on the screen from the last drawing
};

LineEcho startEcho(const Console& console);
// Redraws the line from its first changed character on and puts the cursor in place;
// `from` is the first index that may differ from what is shown.
void drawLine(Console& console, LineEcho& echo, const LineEditor& editor, std::size_t from);
// Puts the console's cursor behind the last character of the line.
void cursorToLineEnd(Console& console, LineEcho& echo, const LineEditor& editor);

// A line being typed: the editor and its echo, which starts at the console's cursor.
struct LineSession {
  LineEditor editor;
  LineEcho echo;
};

LineSession startLine(const Console& console);
// One key: applied to the line, a beep when it is refused, the line redrawn and the
// cursor's shape set when insert mode switched. On Done and Break nothing is drawn; the
// cursor goes behind the line's last character.
EditResult stepLine(Console& console, LineSession& session, const Key& key);
// After the console took a new size: the line as it was laid out at the old width is
// blanked and drawn again from its start at the new width.
void relayLine(Console& console, LineSession& session, const ConsoleResize& resize);
