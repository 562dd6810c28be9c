/*
 * Feeds bytes to a KeyDecoder and checks which keys come out and when. feed returns a key, or
 * nullopt while a sequence is unfinished; a byte that breaks off a sequence can bring a second
 * key, which takeQueued hands over, and expire ends what is pending once no more bytes come. Some
 * tests call these directly to check the state after each byte. The others run whole streams
 * through decodeStream and compare the key lists as text made by show.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/text.h"

namespace {

// The byte stays 0 for keys that carry no value. It is still part of the comparison in show, so a
// right name with a stray byte fails.
constexpr Key named(KeyName name, Byte byte = 0) { return Key{name, byte}; }
// All function keys share one name and differ in the byte: F5 is Function with byte 5.
Key function(int n) { return Key{KeyName::Function, static_cast<Byte>(n)}; }
// The byte is the key pressed with Alt, after any translation: Alt with Backspace arrives as ESC
// 0x7F but is expected as alt(0x08).
Key alt(Byte b) { return Key{KeyName::Alt, b}; }

// Every key a stream of bytes gives, as the keyboard would take them: queued keys
// first, and the wait expiring once the bytes have run out.
std::vector<Key> decodeStream(const std::string& bytes, Byte erase = 0x7F, bool utf8 = false) {
  KeyDecoder decoder;
  decoder.erase = erase;
  decoder.utf8 = utf8;
  std::vector<Key> keys;
  for (char c : bytes) {
    if (std::optional<Key> key = feed(decoder, static_cast<Byte>(c))) keys.push_back(*key);
    // One byte can give two keys. In ESC [ 1 CR, the CR ends the sequence as Other and also counts
    // as Enter. The queued key has to be taken before the next byte is fed, or the keys would come
    // out of order.
    if (std::optional<Key> key = takeQueued(decoder)) keys.push_back(*key);
  }
  // Only after the last byte: expiring between bytes would cut sequences apart, turning the ESC of
  // ESC [ A into a key of its own.
  if (std::optional<Key> key = expire(decoder)) keys.push_back(*key);
  return keys;
}

// Comparing text makes a failed check print both key lists in full. A key shows as its name's enum
// value and its byte, both as numbers, so alt('a') ends in ",97)".
std::string show(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& key : keys)
    text += concat({"(", std::to_string(static_cast<int>(key.name)), ",", std::to_string(key.byte), ")"});
  return text;
}

// source only labels a failure. bytes is built from a string literal, so a NUL inside it would end
// the sequence early.
struct SequenceCase {
  const char* source;
  std::string bytes;
  Key key;
};

// A key's bytes arrive one at a time and nothing comes out until the last one: keys
// are never cut short by a split read, and no byte of a sequence leaks as text.
TEST(KeyDecoder, TerminalSequencesGiveOneKeyAtTheirLastByte) {
  // In the xterm forms the modifier is one more than a bit mask of Shift 1, Alt 2 and Ctrl 4. So
  // 5, 6 and 7 contain Ctrl and give the Ctrl names, while 2 and 3 do not and give Other. A number
  // before ~ picks the key instead: ESC [ 5 ~ is PageUp, but ESC [ 5 D is CtrlLeft. Literals such
  // as "\x1b" "a" are split because a hex escape takes in every hex digit after it.
  const SequenceCase cases[] = {
      // clang-format off
      {"xterm up", "\x1b[A", named(KeyName::Up)},
      {"xterm down", "\x1b[B", named(KeyName::Down)},
      {"xterm right", "\x1b[C", named(KeyName::Right)},
      {"xterm left", "\x1b[D", named(KeyName::Left)},
      {"app up", "\x1bOA", named(KeyName::Up)},
      {"app left", "\x1bOD", named(KeyName::Left)},
      {"app right", "\x1bOC", named(KeyName::Right)},
      {"xterm home", "\x1b[H", named(KeyName::Home)},
      {"app home", "\x1bOH", named(KeyName::Home)},
      {"xterm end", "\x1b[F", named(KeyName::End)},
      {"app end", "\x1bOF", named(KeyName::End)},
      {"linux/tmux home", "\x1b[1~", named(KeyName::Home)},
      {"linux/tmux end", "\x1b[4~", named(KeyName::End)},
      {"rxvt home", "\x1b[7~", named(KeyName::Home)},
      {"rxvt end", "\x1b[8~", named(KeyName::End)},
      {"insert", "\x1b[2~", named(KeyName::Insert)},
      {"delete", "\x1b[3~", named(KeyName::Delete)},
      {"page up", "\x1b[5~", named(KeyName::PageUp)},
      {"page down", "\x1b[6~", named(KeyName::PageDown)},
      {"xterm F1", "\x1bOP", function(1)},
      {"xterm F4", "\x1bOS", function(4)},
      {"F5", "\x1b[15~", function(5)},
      {"F6", "\x1b[17~", function(6)},
      {"F10", "\x1b[21~", function(10)},
      {"F11", "\x1b[23~", function(11)},
      {"F12", "\x1b[24~", function(12)},
      {"linux F1", "\x1b[[A", function(1)},
      {"linux F5", "\x1b[[E", function(5)},
      {"rxvt F1", "\x1b[11~", function(1)},
      {"rxvt F4", "\x1b[14~", function(4)},
      {"xterm ctrl left", "\x1b[1;5D", named(KeyName::CtrlLeft)},
      {"xterm ctrl right", "\x1b[1;5C", named(KeyName::CtrlRight)},
      {"xterm ctrl up", "\x1b[1;5A", named(KeyName::CtrlUp)},
      {"xterm ctrl down", "\x1b[1;5B", named(KeyName::CtrlDown)},
      {"xterm ctrl home", "\x1b[1;5H", named(KeyName::CtrlHome)},
      {"xterm ctrl end", "\x1b[1;5F", named(KeyName::CtrlEnd)},
      {"xterm ctrl delete", "\x1b[3;5~", named(KeyName::CtrlDelete)},
      {"ctrl+shift left", "\x1b[1;6D", named(KeyName::CtrlLeft)},
      {"ctrl+alt right", "\x1b[1;7C", named(KeyName::CtrlRight)},
      {"modifyCursorKeys 0", "\x1b[5D", named(KeyName::CtrlLeft)},
      {"rxvt ctrl left", "\x1bOd", named(KeyName::CtrlLeft)},
      {"rxvt ctrl right", "\x1bOc", named(KeyName::CtrlRight)},
      {"rxvt ctrl up", "\x1bOa", named(KeyName::CtrlUp)},
      {"rxvt ctrl home", "\x1b[7^", named(KeyName::CtrlHome)},
      {"rxvt ctrl end", "\x1b[8^", named(KeyName::CtrlEnd)},
      {"rxvt ctrl delete", "\x1b[3^", named(KeyName::CtrlDelete)},
      {"rxvt ctrl+shift home", "\x1b[7@", named(KeyName::CtrlHome)},
      {"shift tab", "\x1b[Z", named(KeyName::ShiftTab)},
      // Modified keys without a Ctrl name of their own.
      {"shift left", "\x1b[1;2D", named(KeyName::Other)},
      {"alt right", "\x1b[1;3C", named(KeyName::Other)},
      {"ctrl insert", "\x1b[2;5~", named(KeyName::Other)},
      {"xterm ctrl F1", "\x1b[1;5P", named(KeyName::Other)},
      {"shift F5", "\x1b[15;2~", named(KeyName::Other)},
      {"konsole ctrl F1", "\x1bO5P", named(KeyName::Other)},
      {"rxvt shift home", "\x1b[7$", named(KeyName::Other)},
      {"rxvt shift left", "\x1b[d", named(KeyName::Other)},
      {"rxvt ctrl F1", "\x1b[11^", named(KeyName::Other)},
      {"rxvt alt up", "\x1b\x1b[A", named(KeyName::Other)},
      // Well-formed but unknown: swallowed whole.
      {"device attributes", "\x1b[?1;2c", named(KeyName::Other)},
      {"modifyOtherKeys", "\x1b[27;5;13~", named(KeyName::Other)},
      {"paste start", "\x1b[200~", named(KeyName::Other)},
      {"unknown SS3", "\x1bOz", named(KeyName::Other)},
      {"linux unknown", "\x1b[[Z", named(KeyName::Other)},
      {"focus in", "\x1b[I", named(KeyName::Other)},
      // The keypad left in application mode.
      {"keypad enter", "\x1bOM", charKey(0x0D)},
      {"keypad 1", "\x1bOq", charKey('1')},
      // Alt as an ESC prefix.
      {"alt a", "\x1b" "a", alt('a')},
      {"alt enter", "\x1b\r", alt(0x0D)},
      {"alt backspace", "\x1b\x7f", alt(0x08)},
      // clang-format on
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.source);
    KeyDecoder decoder;
    // Feeds all but the last byte. For ESC [ A, both ESC and [ must give nothing and leave the
    // decoder waiting; then A gives Up.
    for (std::size_t i = 0; i + 1 < c.bytes.size(); ++i) {
      EXPECT_EQ(feed(decoder, static_cast<Byte>(c.bytes[i])), std::nullopt) << "byte " << i;
      EXPECT_TRUE(decoderWaiting(decoder));
    }
    EXPECT_EQ(feed(decoder, static_cast<Byte>(c.bytes.back())), c.key);
    EXPECT_FALSE(decoderWaiting(decoder));
    // The last byte belongs to the sequence, so it must not be queued as a character as well.
    EXPECT_EQ(takeQueued(decoder), std::nullopt);
  }
}

TEST(KeyDecoder, SingleBytesAreCharactersAndTheEraseByteIsBackspace) {
  KeyDecoder decoder;  // erase 0x7F, as on nearly every Linux terminal
  // One decoder takes all the values in turn, so each byte must leave nothing pending for the
  // next. utf8 keeps its default here, and bytes from 0x80 up must pass unchanged.
  for (int b = 0; b < 256; ++b) {
    // ESC gives no key by itself, since it may start a sequence; the expiry test covers it.
    if (b == 0x1B) continue;
    Byte expected = b == 0x7F ? 0x08 : static_cast<Byte>(b);
    EXPECT_EQ(feed(decoder, static_cast<Byte>(b)), charKey(expected)) << "byte " << b;
  }
  // A terminal whose erase character is BS: DEL stays DEL (the Delete meaning).
  EXPECT_EQ(show(decodeStream("\x08\x7f", 0x08)), show({charKey(0x08), charKey(0x7F)}));
  // UTF-8 input passes byte for byte.
  EXPECT_EQ(show(decodeStream("\xc3\xa9")), show({charKey(0xC3), charKey(0xA9)}));
}

TEST(KeyDecoder, ExpiryEndsWhatIsPending) {
  // What the wait leaves depends on how far the sequence got. ESC with one more byte can still be
  // Alt and that key, so ESC [ gives alt('['). Once more has followed, as in ESC [ 1 ; or ESC [ [,
  // the whole is a single Other.
  const SequenceCase cases[] = {
      {"lone esc", "\x1b", charKey(0x1B)},
      {"esc [", "\x1b[", alt('[')},
      {"esc O", "\x1bO", alt('O')},
      {"esc esc", "\x1b\x1b", alt(0x1B)},
      {"cut-off CSI", "\x1b[1;", named(KeyName::Other)},
      {"cut-off linux", "\x1b[[", named(KeyName::Other)},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.source);
    KeyDecoder decoder;
    for (char b : c.bytes) EXPECT_EQ(feed(decoder, static_cast<Byte>(b)), std::nullopt);
    EXPECT_EQ(expire(decoder), c.key);
    EXPECT_FALSE(decoderWaiting(decoder));
    // The first expiry clears the pending bytes, so a second one must not repeat the key.
    EXPECT_EQ(expire(decoder), std::nullopt);
  }
}

TEST(KeyDecoder, StreamsOfSeveralKeys) {
  struct StreamCase {
    const char* source;
    std::string bytes;
    std::vector<Key> keys;
  };
  // An ESC that breaks off a sequence also starts the next one: in ESC O ESC [ A, the second ESC
  // ends the first pair as alt('O'), and then [ A completes Up.
  const StreamCase cases[] = {
      // clang-format off
      {"keys in one read", "\x1b[A\x1b[Bx\x7f", {named(KeyName::Up), named(KeyName::Down), charKey('x'), charKey(0x08)}},
      {"unknown CSI then a char", "\x1b[?25hx", {named(KeyName::Other), charKey('x')}},
      {"linux F1 then a char", "\x1b[[Ax", {function(1), charKey('x')}},
      {"alt a then plain a", "\x1b" "aa", {alt('a'), charKey('a')}},
      // A byte that cannot go on with a sequence ends it and still counts itself.
      {"enter inside CSI", "\x1b[1\r", {named(KeyName::Other), charKey(0x0D)}},
      {"ctrl-c after ESC [", "\x1b[\x03", {alt('['), charKey(0x03)}},
      {"esc esc then a letter", "\x1b\x1b" "a", {alt(0x1B), charKey('a')}},
      {"ESC O then a sequence", "\x1bO\x1b[A", {alt('O'), named(KeyName::Up)}},
      {"ESC inside CSI", "\x1b[2\x1b[3~", {named(KeyName::Other), named(KeyName::Delete)}},
      {"three ESCs", "\x1b\x1b\x1b", {alt(0x1B), charKey(0x1B)}},
      // clang-format on
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(show(decodeStream(c.bytes)), show(c.keys));
  }
}

TEST(KeyDecoder, AnOverlongSequenceIsStillSwallowedWhole) {
  // Two hundred digits are more than any built-in integer type can hold as a number, yet the ~
  // must still end the sequence, and the z after it must come through as a character.
  std::string bytes = "\x1b[" + std::string(200, '1') + "~z";
  EXPECT_EQ(show(decodeStream(bytes)), show({named(KeyName::Other), charKey('z')}));
}

// On a UTF-8 terminal a character's bytes give one key, its code page 437 byte; anything
// that code page lacks, and any broken sequence, is refused as Other (a beep).
TEST(KeyDecoder, Utf8CharactersBecomeCodePage437Bytes) {
  const Key refused = named(KeyName::Other);
  struct Utf8Case {
    const char* source;
    std::string bytes;
    std::vector<Key> keys;
  };
  // For e acute, 0xC3 carries the bits 3 and 0xA9 the bits 0x29, together 0xE9, which is 0x82 in
  // code page 437. A well-formed character without a key is one refusal, however many bytes it
  // has, and so is a valid start that is cut off. Bytes that can never form a character are
  // refused one by one: 0xE0 cannot be followed by 0x80, so the overlong three-byte row gives
  // three.
  const Utf8Case cases[] = {
      // clang-format off
      {"e acute", "\xc3\xa9", {charKey(0x82)}},
      {"sharp s", "\xc3\x9f", {charKey(0xE1)}},
      {"no-break space", "\xc2\xa0", {charKey(0xFF)}},
      {"box line, three bytes", "\xe2\x94\x80", {charKey(0xC4)}},
      {"among ASCII", "caf\xc3\xa9.", {charKey('c'), charKey('a'), charKey('f'), charKey(0x82), charKey('.')}},
      {"erase byte still Backspace", "\xc3\xa9\x7f", {charKey(0x82), charKey(0x08)}},
      {"Alt with e acute", "\x1b\xc3\xa9", {alt(0x82)}},
      {"euro: not in the code page", "\xe2\x82\xac" "a", {refused, charKey('a')}},
      {"smiley glyph of 0x01: no key", "\xe2\x98\xba", {refused}},
      {"section sign, glyph of 0x15", "\xc2\xa7", {refused}},
      {"four-byte emoji", "\xf0\x9f\x98\x80", {refused}},
      {"C1 control", "\xc2\x85", {refused}},
      {"lone continuation byte", "\xa9" "a", {refused, charKey('a')}},
      {"overlong slash", "\xc0\xaf", {refused, refused}},
      {"overlong three-byte", "\xe0\x80\xaf", {refused, refused, refused}},
      {"surrogate", "\xed\xa0\x80", {refused, refused, refused}},
      {"past U+10FFFF", "\xf4\x90\x80\x80", {refused, refused, refused, refused}},
      {"byte FF", "\xff", {refused}},
      {"cut off by a letter", "\xc3" "a", {refused, charKey('a')}},
      {"cut off by a sequence", "\xe2\x94\x1b[A", {refused, named(KeyName::Up)}},
      {"cut off by the end", "\xe2\x94", {refused}},
      {"Alt cut off", "\x1b\xc3", {refused}},
      // clang-format on
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.source);
    // The erase byte is the default, spelled out only to reach the utf8 argument after it.
    EXPECT_EQ(show(decodeStream(c.bytes, 0x7F, true)), show(c.keys));
  }
}

// The bytes of one character may come in separate reads: nothing before the last one.
TEST(KeyDecoder, Utf8CharacterSplitAcrossReads) {
  // The last entry puts ESC before a two-byte character, so the Alt prefix has to stay pending
  // together with the unfinished character.
  for (const std::string bytes : {"\xc3\xa9", "\xe2\x96\x91", "\x1b\xc3\x9f"}) {
    KeyDecoder decoder;
    decoder.utf8 = true;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
      EXPECT_EQ(feed(decoder, static_cast<Byte>(bytes[i])), std::nullopt);
      EXPECT_TRUE(decoderWaiting(decoder));
    }
    // Only the moment is checked here, that the last byte brings some key; the values are compared
    // in the table test above.
    EXPECT_NE(feed(decoder, static_cast<Byte>(bytes.back())), std::nullopt);
    EXPECT_FALSE(decoderWaiting(decoder));
  }
}

}  // namespace
