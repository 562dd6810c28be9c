// The screen model written a byte at a time, as the console's writeCells does it, for the
// tests of the model's own rules.
#pragma once

#include "base/basics.h"
#include "platform/screen.h"

// Writes a byte at the cursor and moves on.
inline ScreenStep putByte(Screen& screen, Byte b) {
  setCell(screen, b);
  return advanceCursor(screen);
}
