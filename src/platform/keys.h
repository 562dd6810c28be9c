// Keys as the line editor sees them; key_decoder turns a terminal's bytes into them.
#pragma once

#include <optional>

#include "base/basics.h"

// clang-format off
enum class KeyName {
  Char,  // an ordinary character or control byte, in `byte`
  Up, Down, Left, Right, Home, End, Insert, Delete, PageUp, PageDown,
  CtrlLeft, CtrlRight, CtrlUp, CtrlDown, CtrlHome, CtrlEnd, CtrlDelete,
  ShiftTab,
  Function,    // F1 to F12, the number in `byte`
  Alt,         // Alt with a key, the key's byte in `byte`
  Other,       // any other sequence, swallowed whole; a refused UTF-8 character
  Break,       // Ctrl-Break: SIGINT while the name line is typed
  EndOfInput,  // the standard input ended (input that is no terminal)
  Redraw,      // no key: the terminal's size changed or the process was continued, so the
               // screen is to be taken up again (takeTerminalChanges)
};
// clang-format on

struct Key {
  KeyName name = KeyName::Char;
  Byte byte = 0;
  bool operator==(const Key&) const = default;
};

constexpr Key charKey(Byte b) { return Key{KeyName::Char, b}; }
