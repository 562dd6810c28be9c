#include "platform/key_decoder.h"

#include <vector>

#include "platform/cp437.h"

namespace {

constexpr Byte ESC = 0x1B;
constexpr Byte BACKSPACE = 0x08;
// Longer sequences than this are still swallowed whole, but their bytes are not kept.
constexpr std::size_t MAX_PENDING = 32;

enum class Introducer { Csi, Ss3, LinuxFunction };

// One row per sequence: the introducer, the number before the final byte (for `~` forms;
// 0 for the forms that end in a letter), the final byte, the key, and the key it becomes
// with Ctrl held (Other where there is none).
struct SequenceEntry {
  Introducer introducer;
  int number;
  Byte final;
  Key plain;
  KeyName ctrl;
};

constexpr Key named(KeyName name) { return Key{name, 0}; }
constexpr Key function(int n) { return Key{KeyName::Function, static_cast<Byte>(n)}; }

using I = Introducer;
using K = KeyName;

// Every terminal's forms are accepted whatever TERM says: tmux, ssh and a wrong TERM
// setting mix them freely.
constexpr SequenceEntry SEQUENCES[] = {
    // Arrows, Home and End: normal mode (CSI), application mode (SS3), with the xterm
    // modifier parameter in either.
    {I::Csi, 0, 'A', named(K::Up), K::CtrlUp},
    {I::Csi, 0, 'B', named(K::Down), K::CtrlDown},
    {I::Csi, 0, 'C', named(K::Right), K::CtrlRight},
    {I::Csi, 0, 'D', named(K::Left), K::CtrlLeft},
    {I::Csi, 0, 'H', named(K::Home), K::CtrlHome},
    {I::Csi, 0, 'F', named(K::End), K::CtrlEnd},
    {I::Ss3, 0, 'A', named(K::Up), K::CtrlUp},
    {I::Ss3, 0, 'B', named(K::Down), K::CtrlDown},
    {I::Ss3, 0, 'C', named(K::Right), K::CtrlRight},
    {I::Ss3, 0, 'D', named(K::Left), K::CtrlLeft},
    {I::Ss3, 0, 'H', named(K::Home), K::CtrlHome},
    {I::Ss3, 0, 'F', named(K::End), K::CtrlEnd},
    // rxvt's Ctrl+arrows.
    {I::Ss3, 0, 'a', named(K::CtrlUp), K::CtrlUp},
    {I::Ss3, 0, 'b', named(K::CtrlDown), K::CtrlDown},
    {I::Ss3, 0, 'c', named(K::CtrlRight), K::CtrlRight},
    {I::Ss3, 0, 'd', named(K::CtrlLeft), K::CtrlLeft},
    {I::Csi, 0, 'Z', named(K::ShiftTab), K::Other},
    // F1 to F4: xterm and VTE (SS3, and CSI 1 ; m when modified), the Linux console
    // (CSI [ A to E, F5 included).
    {I::Ss3, 0, 'P', function(1), K::Other},
    {I::Ss3, 0, 'Q', function(2), K::Other},
    {I::Ss3, 0, 'R', function(3), K::Other},
    {I::Ss3, 0, 'S', function(4), K::Other},
    {I::Csi, 0, 'P', function(1), K::Other},
    {I::Csi, 0, 'Q', function(2), K::Other},
    {I::Csi, 0, 'R', function(3), K::Other},
    {I::Csi, 0, 'S', function(4), K::Other},
    {I::LinuxFunction, 0, 'A', function(1), K::Other},
    {I::LinuxFunction, 0, 'B', function(2), K::Other},
    {I::LinuxFunction, 0, 'C', function(3), K::Other},
    {I::LinuxFunction, 0, 'D', function(4), K::Other},
    {I::LinuxFunction, 0, 'E', function(5), K::Other},
    // The keypad in application mode, left on by some other program: its plain meanings.
    {I::Ss3, 0, 'M', charKey(0x0D), K::Other},
    {I::Ss3, 0, 'X', charKey('='), K::Other},
    {I::Ss3, 0, 'j', charKey('*'), K::Other},
    {I::Ss3, 0, 'k', charKey('+'), K::Other},
    {I::Ss3, 0, 'l', charKey(','), K::Other},
    {I::Ss3, 0, 'm', charKey('-'), K::Other},
    {I::Ss3, 0, 'n', charKey('.'), K::Other},
    {I::Ss3, 0, 'o', charKey('/'), K::Other},
    {I::Ss3, 0, 'p', charKey('0'), K::Other},
    {I::Ss3, 0, 'q', charKey('1'), K::Other},
    {I::Ss3, 0, 'r', charKey('2'), K::Other},
    {I::Ss3, 0, 's', charKey('3'), K::Other},
    {I::Ss3, 0, 't', charKey('4'), K::Other},
    {I::Ss3, 0, 'u', charKey('5'), K::Other},
    {I::Ss3, 0, 'v', charKey('6'), K::Other},
    {I::Ss3, 0, 'w', charKey('7'), K::Other},
    {I::Ss3, 0, 'x', charKey('8'), K::Other},
    {I::Ss3, 0, 'y', charKey('9'), K::Other},
    // The editing pad and function keys as CSI n ~ (rxvt ends them in ^, $ or @ for Ctrl,
    // Shift and both). Home and End: 1 and 4 on the Linux console, tmux and screen, 7 and
    // 8 on rxvt.
    {I::Csi, 1, '~', named(K::Home), K::CtrlHome},
    {I::Csi, 2, '~', named(K::Insert), K::Other},
    {I::Csi, 3, '~', named(K::Delete), K::CtrlDelete},
    {I::Csi, 4, '~', named(K::End), K::CtrlEnd},
    {I::Csi, 5, '~', named(K::PageUp), K::Other},
    {I::Csi, 6, '~', named(K::PageDown), K::Other},
    {I::Csi, 7, '~', named(K::Home), K::CtrlHome},
    {I::Csi, 8, '~', named(K::End), K::CtrlEnd},
    {I::Csi, 11, '~', function(1), K::Other},
    {I::Csi, 12, '~', function(2), K::Other},
    {I::Csi, 13, '~', function(3), K::Other},
    {I::Csi, 14, '~', function(4), K::Other},
    {I::Csi, 15, '~', function(5), K::Other},
    {I::Csi, 17, '~', function(6), K::Other},
    {I::Csi, 18, '~', function(7), K::Other},
    {I::Csi, 19, '~', function(8), K::Other},
    {I::Csi, 20, '~', function(9), K::Other},
    {I::Csi, 21, '~', function(10), K::Other},
    {I::Csi, 23, '~', function(11), K::Other},
    {I::Csi, 24, '~', function(12), K::Other},
};

// xterm's modifier parameter is 1 + a bit set: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta.
constexpr int MOD_SHIFT = 1;
constexpr int MOD_CTRL = 4;

const SequenceEntry* findSequence(Introducer introducer, int number, Byte final) {
  for (const SequenceEntry& entry : SEQUENCES)
    if (entry.introducer == introducer && entry.number == number && entry.final == final) return &entry;
  return nullptr;
}

bool isDigit(Byte b) { return b >= '0' && b <= '9'; }

// The parameters between the introducer and the final byte: numbers separated by `;`,
// an empty one counting as 1. Anything else (private markers, intermediates) is false.
bool parseParameters(const Bytes& body, std::vector<int>& numbers) {
  int value = -1;
  for (Byte b : body) {
    if (isDigit(b)) {
      if (value < 0) value = 0;
      if (value < 10000) value = value * 10 + (b - '0');
    } else if (b == ';') {
      numbers.push_back(value < 0 ? 1 : value);
      value = -1;
    } else {
      return false;
    }
  }
  if (value >= 0 || !numbers.empty()) numbers.push_back(value < 0 ? 1 : value);
  return true;
}

Key modifiedKey(const SequenceEntry& entry, int modifierBits) {
  if (modifierBits & MOD_CTRL) return named(entry.ctrl);
  if (modifierBits != 0) return named(KeyName::Other);
  return entry.plain;
}

Key decodeSequence(Introducer introducer, const Bytes& body, Byte final) {
  const Key other = named(KeyName::Other);
  std::vector<int> numbers;
  if (!parseParameters(body, numbers)) return other;
  auto bitsOf = [](int modifier) { return modifier > 1 ? modifier - 1 : 0; };

  if (introducer == Introducer::Csi && (final == '~' || final == '^' || final == '$' || final == '@')) {
    if (numbers.empty()) return other;
    const SequenceEntry* entry = findSequence(introducer, numbers[0], '~');
    if (!entry) return other;
    int bits = numbers.size() >= 2 ? bitsOf(numbers[1]) : 0;
    if (final == '^' || final == '@') bits |= MOD_CTRL;
    if (final == '$' || final == '@') bits |= MOD_SHIFT;
    return modifiedKey(*entry, bits);
  }

  const SequenceEntry* entry = findSequence(introducer, 0, final);
  if (!entry) return other;
  // CSI 1 ; 5 D, and CSI 5 D (xterm with modifyCursorKeys 0) or SS3 5 P (Konsole).
  int modifier = numbers.size() >= 2 ? numbers[1] : numbers.size() == 1 ? numbers[0] : 1;
  return modifiedKey(*entry, bitsOf(modifier));
}

Key singleKey(const KeyDecoder& decoder, Byte byte) { return charKey(byte == decoder.erase ? BACKSPACE : byte); }

// UTF-8: how many bytes a lead byte starts, 0 for a byte that starts no character.
std::size_t utf8Length(Byte lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `byte` may stand at `position` (from 1) of a character begun with `lead`. The
// second byte after E0, ED, F0 and F4 has a narrower range, so that no overlong form,
// surrogate or value past U+10FFFF gets through.
bool continuesUtf8(Byte lead, std::size_t position, Byte byte) {
  Byte low = 0x80;
  Byte high = 0xBF;
  if (position == 1) {
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  return byte >= low && byte <= high;
}

// A UTF-8 character is under way: its lead byte first, or behind an ESC (Alt held).
bool collectingUtf8(const Bytes& pending) {
  if (pending.empty()) return false;
  if (pending[0] != ESC) return true;
  return pending.size() >= 2 && utf8Length(pending[1]) > 0;
}

// A byte from 0x80 on, on a UTF-8 terminal: a lead byte waits for the rest of its
// character, any other byte is refused.
bool startsUtf8(const KeyDecoder& decoder, Byte byte) {
  return decoder.utf8 && byte >= 0x80 && byte != decoder.erase;
}

// ESC ESC [ ... and ESC ESC O ...: a sequence with Alt held (rxvt's Alt+arrows).
bool hasAltPrefix(const Bytes& pending) { return pending.size() >= 2 && pending[1] == ESC; }

// The byte cannot continue the pending sequence: the sequence ends as if the wait had run
// out, and the byte is taken on its own.
std::optional<Key> breakOff(KeyDecoder& decoder, Byte byte) {
  std::optional<Key> first = expire(decoder);
  std::optional<Key> second = feed(decoder, byte);
  if (!first) return second;
  if (second) decoder.queued = second;
  return first;
}

// The next byte of a UTF-8 character (pending holds its lead byte, maybe behind an ESC).
std::optional<Key> continueUtf8(KeyDecoder& decoder, Byte byte) {
  Bytes& pending = decoder.pending;
  const std::size_t start = pending[0] == ESC ? 1 : 0;
  const Byte lead = pending[start];
  if (!continuesUtf8(lead, pending.size() - start, byte)) return breakOff(decoder, byte);
  pending.push_back(byte);
  const std::size_t length = utf8Length(lead);
  if (pending.size() - start < length) return std::nullopt;

  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = start + 1; i < pending.size(); ++i) c = (c << 6) | (pending[i] & 0x3F);
  pending.clear();
  std::optional<Byte> typed = typedCp437(c);
  if (!typed) return named(KeyName::Other);
  return start == 1 ? Key{KeyName::Alt, *typed} : charKey(*typed);
}

// A byte from 0x80 on, on a UTF-8 terminal, with nothing or an ESC pending.
std::optional<Key> startUtf8(KeyDecoder& decoder, Byte byte) {
  if (utf8Length(byte) == 0) {
    decoder.pending.clear();
    return named(KeyName::Other);
  }
  decoder.pending.push_back(byte);
  return std::nullopt;
}

// A parameter byte of a sequence (digits, `;`, private markers and intermediates), and a
// final byte, which ends it.
bool isParameterByte(Byte b) { return b >= 0x20 && b <= 0x3F; }
bool isFinalByte(Byte b) { return b >= 0x40 && b <= 0x7E; }

// Nothing pending: an ESC starts a sequence, a UTF-8 lead byte a character, any other
// byte is a key of its own.
std::optional<Key> startKey(KeyDecoder& decoder, Byte byte) {
  if (byte == ESC) {
    decoder.pending.push_back(ESC);
    return std::nullopt;
  }
  if (startsUtf8(decoder, byte)) return startUtf8(decoder, byte);
  return singleKey(decoder, byte);
}

// An ESC pending: a second ESC, `[` or `O` go on with a sequence, a UTF-8 lead byte starts
// a character with Alt held, and any other byte is Alt with that key.
std::optional<Key> afterEsc(KeyDecoder& decoder, Byte byte) {
  if (byte == ESC || byte == '[' || byte == 'O') {
    decoder.pending.push_back(byte);
    return std::nullopt;
  }
  if (startsUtf8(decoder, byte)) return startUtf8(decoder, byte);
  decoder.pending.clear();
  return Key{KeyName::Alt, singleKey(decoder, byte).byte};
}

// ESC ESC pending: Alt+Esc, or the start of a sequence with Alt held.
std::optional<Key> afterEscEsc(KeyDecoder& decoder, Byte byte) {
  if (byte == '[' || byte == 'O') {
    decoder.pending.push_back(byte);
    return std::nullopt;
  }
  return breakOff(decoder, byte);
}

// The final byte of a sequence: its key, or Other for a sequence with Alt held.
std::optional<Key> endSequence(KeyDecoder& decoder, Introducer introducer, const Bytes& parameters, Byte final,
                               bool altHeld) {
  const Key key = altHeld ? named(KeyName::Other) : decodeSequence(introducer, parameters, final);
  decoder.pending.clear();
  return key;
}

// ESC [ or ESC O and what followed it (behind one more ESC when Alt is held): the byte
// goes on with the sequence, ends it, or breaks it off.
std::optional<Key> continueSequence(KeyDecoder& decoder, Byte byte, bool altHeld) {
  Bytes& pending = decoder.pending;
  const std::size_t start = altHeld ? 1 : 0;
  const bool csi = pending[start + 1] == '[';
  const Bytes body(pending.begin() + static_cast<std::ptrdiff_t>(start + 2), pending.end());

  if (csi && !body.empty() && body[0] == '[') {  // the Linux console's CSI [ takes exactly one more byte
    if (isFinalByte(byte)) return endSequence(decoder, Introducer::LinuxFunction, {}, byte, altHeld);
    return breakOff(decoder, byte);
  }
  if (csi && body.empty() && byte == '[') {
    pending.push_back(byte);
    return std::nullopt;
  }
  // rxvt ends Shift forms with `$` behind the digits, where a strict parser would wait on.
  if (csi && byte == '$' && !body.empty() && isDigit(body.back()))
    return endSequence(decoder, Introducer::Csi, body, byte, altHeld);
  if (isParameterByte(byte)) {
    if (pending.size() < MAX_PENDING) pending.push_back(byte);
    return std::nullopt;
  }
  if (isFinalByte(byte)) return endSequence(decoder, csi ? Introducer::Csi : Introducer::Ss3, body, byte, altHeld);
  return breakOff(decoder, byte);
}

}  // namespace

std::optional<Key> feed(KeyDecoder& decoder, Byte byte) {
  const Bytes& pending = decoder.pending;
  if (decoder.utf8 && collectingUtf8(pending)) return continueUtf8(decoder, byte);
  if (pending.empty()) return startKey(decoder, byte);
  if (pending.size() == 1) return afterEsc(decoder, byte);
  const bool altHeld = hasAltPrefix(pending);
  if (altHeld && pending.size() == 2) return afterEscEsc(decoder, byte);
  return continueSequence(decoder, byte, altHeld);
}

std::optional<Key> expire(KeyDecoder& decoder) {
  Bytes pending;
  pending.swap(decoder.pending);
  if (pending.empty()) return std::nullopt;
  if (decoder.utf8 && collectingUtf8(pending)) return named(KeyName::Other);
  if (pending.size() == 1) return charKey(ESC);
  if (pending.size() == 2) return Key{KeyName::Alt, pending[1]};  // ESC ESC, ESC [, ESC O
  return named(KeyName::Other);
}

std::optional<Key> takeQueued(KeyDecoder& decoder) {
  std::optional<Key> key = decoder.queued;
  decoder.queued.reset();
  return key;
}

bool decoderWaiting(const KeyDecoder& decoder) { return !decoder.pending.empty(); }

void resetDecoder(KeyDecoder& decoder) {
  decoder.pending.clear();
  decoder.queued.reset();
}
