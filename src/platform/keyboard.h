// Console input: keys from a terminal in raw mode, or bytes from a pipe or file.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/key_decoder.h"
#include "platform/keys.h"

// How long to wait after ESC, and between the bytes of a sequence, before the bytes so far
// count as a key of their own (a lone Esc, Alt+[).
constexpr int SEQUENCE_WAIT_MS = 50;

struct Keyboard {
  int fd = 0;
  bool terminal = false;  // false: every byte is a key, no sequences decoded
  Byte erase = 0x7F;      // the terminal's erase character, which is the Backspace key
  bool utf8 = false;      // a terminal in a UTF-8 locale: keys are code page 437 bytes
  bool ended = false;
  std::size_t ready = 0;  // bytes of a pipe or file known to be there, read without a wait
  KeyDecoder decoder;
  Bytes buffer;          // bytes read from a terminal and not yet decoded
  std::size_t next = 0;  // the first of them
};

// A keyboard on fd. For a terminal, the erase character is read before raw mode starts,
// and in a UTF-8 locale (`utf8`) typed characters are decoded to code page 437; bytes
// from a pipe or file are keys as they are.
Keyboard openKeyboard(int fd, bool utf8 = false);
// Waits for the next key. On input that is no terminal each byte is one key and the end
// of the input gives EndOfInput, again at every later call. SIGINT while breaks are
// allowed gives Break. On a terminal, a change of the terminal (SIGWINCH, SIGCONT) ends
// the wait with Redraw, until the caller takes the change (followTerminal).
Key readKey(Keyboard& keyboard);
// Whether the next key of a pipe or file is there already, so that reading it will not
// wait (a terminal's keys are typed by someone watching the screen: false).
bool keyIsReady(Keyboard& keyboard);
// Drops whatever was typed ahead on a terminal; bytes from a pipe or file are kept.
void discardTypeAhead(Keyboard& keyboard);
// SIGINT stands for Ctrl-Break only while the name line is typed on a terminal; at all
// other times it is ignored.
void allowBreak(bool allowed);
