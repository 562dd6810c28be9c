// Console input: keys from a terminal in raw mode, or bytes from a pipe or file.
#pragma once

#include <optional>

#include "platform/keys.h"

struct KeyDecoder;  // defined in platform/key_decoder.h

struct Keyboard {
  int fd = 0;
  bool terminal = false;  // false: every byte is a key, no sequences decoded
  Byte erase = 0x7F;      // the terminal's erase character, which is the Backspace key
  bool ended = false;
};

// A keyboard on fd. For a terminal, the erase character is read before raw mode starts.
Keyboard openKeyboard(int fd);
// Waits for the next key. On input that is no terminal each byte is one key and the end
// of the input gives EndOfInput. SIGINT while breaks are allowed gives Break.
Key readKey(Keyboard& keyboard);
// Drops whatever was typed ahead.
void discardTypeAhead(Keyboard& keyboard);
// SIGINT stands for Ctrl-Break only while the name line is typed; at all other times it
// is ignored.
void allowBreak(bool allowed);
