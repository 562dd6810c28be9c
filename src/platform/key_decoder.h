// Turns the bytes a terminal sends into keys. A pure state machine: it never reads, so
// the keyboard decides how long to wait for the rest of a sequence.
#pragma once

#include <optional>

#include "platform/keys.h"
#include "base/basics.h"

struct KeyDecoder {
  Byte erase = 0x7F;  // the terminal's erase character, delivered as Backspace (0x08)
  // A terminal in a UTF-8 locale: a character's bytes give one key, its code page 437
  // byte, or Other for a character that code page lacks or a broken sequence.
  bool utf8 = false;
  Bytes pending;              // an ESC and what followed it, or the bytes of a UTF-8 character so
                              // far (after an ESC for Alt), while the key is unfinished
  std::optional<Key> queued;  // a key that came with the previous one (see feed)
};

// Takes one byte. Returns the key it completes, or nothing while a sequence is unfinished.
// A byte that cannot continue the pending sequence ends it (as expire would) and is then
// taken on its own; if that too gives a key, it waits in `queued` for takeQueued.
std::optional<Key> feed(KeyDecoder& decoder, Byte byte);
// The wait for the next byte ran out: the pending bytes become a key (a lone ESC is the
// Esc key, ESC [ and ESC O are Alt with [ and O, a cut-off sequence or UTF-8 character
// is Other).
std::optional<Key> expire(KeyDecoder& decoder);
// The key left over by the last feed, if any.
std::optional<Key> takeQueued(KeyDecoder& decoder);
// True while bytes of an unfinished sequence are held.
bool decoderWaiting(const KeyDecoder& decoder);
// Forgets pending bytes and any queued key.
void resetDecoder(KeyDecoder& decoder);
