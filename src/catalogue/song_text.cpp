#include "catalogue/song_text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/ends.h"

namespace {

constexpr Byte LINE_END = 13;
constexpr Byte TEXT_END = 0;
constexpr Byte QUOTE = 0x22;
constexpr std::size_t VOICE_LENGTHS_AT = 2;
constexpr int VOICES = 3;

// The graphic characters from 0x60 to 0x7F and from 0xA0 to 0xBF, drawn with plain
// characters of code page 437 (0xC4 is its horizontal line).
constexpr std::array<Byte, 32> GRAPHICS_60 = {
    0xC4, 0x23, 0x7C, 0x2D, 0x2D, 0x2D, 0x2D, 0x7C,  //
    0x7C, 0x5C, 0x5C, 0x2F, 0x5C, 0x5C, 0x2F, 0x2F,  //
    0x5C, 0x23, 0x5F, 0x23, 0x7C, 0x2F, 0x58, 0x4F,  //
    0x23, 0x7C, 0x23, 0x2B, 0x7C, 0x7C, 0x26, 0x5C,
};
constexpr std::array<Byte, 32> GRAPHICS_A0 = {
    0x20, 0x7C, 0x23, 0x2D, 0x2D, 0x7C, 0x23, 0x7C,  //
    0x23, 0x2F, 0x7C, 0x7C, 0x2F, 0x5C, 0x5C, 0x2D,  //
    0x2F, 0x2D, 0x2D, 0x7C, 0x7C, 0x7C, 0x7C, 0x2D,  //
    0x2D, 0x2D, 0x2F, 0x5C, 0x5C, 0x2F, 0x2F, 0x23,
};

// One entry for every byte: its code page 437 byte, or -1 for the C64's control codes,
// which yield nothing. 0xC0 to 0xFF repeat the graphics above, except 0xC0 itself.
constexpr std::array<std::int16_t, 256> makeTranslation() {
  std::array<std::int16_t, 256> table{};
  for (int b = 0; b < 256; ++b) table[static_cast<std::size_t>(b)] = -1;
  for (int b = 0x20; b <= 0x5E; ++b) table[static_cast<std::size_t>(b)] = static_cast<std::int16_t>(b);
  table[0x5C] = 0x9C;  // the pound sign
  table[0x5F] = 0x3C;  // the left arrow
  for (int k = 0; k < 32; ++k) {
    const auto at = static_cast<std::size_t>(k);
    table[0x60 + at] = GRAPHICS_60[at];
    table[0xA0 + at] = GRAPHICS_A0[at];
    table[0xC0 + at] = GRAPHICS_60[at];
    table[0xE0 + at] = GRAPHICS_A0[at];
  }
  table[0xC0] = 0x2D;
  return table;
}

constexpr std::array<std::int16_t, 256> TRANSLATION = makeTranslation();
static_assert(TRANSLATION[QUOTE] == QUOTE, "the double quote comes through as itself");
static_assert(TRANSLATION[0x7F] == 0x5C && TRANSLATION[0xFF] == 0x23 && TRANSLATION[0x80] == -1);

// The bytes from 0x20 to 0x5B are the plain characters, which the translation keeps (the
// double quote through its own rule).
constexpr bool keepsPlainCharacters() {
  for (int b = 0x20; b <= 0x5B; ++b)
    if (TRANSLATION[static_cast<std::size_t>(b)] != b) return false;
  return true;
}
static_assert(keepsPlainCharacters());

// Whether the eight bytes from `bytes` on are all plain characters, the run of most texts.
// With every high bit clear, adding to each byte carries into no other: the high bit of
// b + 0x60 is set when b >= 0x20, that of b + 0x24 when b > 0x5B.
bool eightPlainCharacters(const Byte* bytes) {
  constexpr std::uint64_t ONES = 0x0101010101010101u;
  constexpr std::uint64_t HIGH = 0x80 * ONES;
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return (word & HIGH) == 0 && ((word + 0x60 * ONES) & HIGH) == HIGH && ((word + 0x24 * ONES) & HIGH) == 0;
}

// Byte `at` of the data; 0 beyond its end.
std::int32_t byteAt(std::span<const Byte> data, std::size_t at) { return at < data.size() ? data[at] : 0; }

std::int32_t voiceLength(std::span<const Byte> data, int voice) {
  const std::size_t at = VOICE_LENGTHS_AT + 2 * static_cast<std::size_t>(voice);
  return byteAt(data, at) + 256 * byteAt(data, at + 1);
}

// The bytes of the entry from `at` on that one step of the finding takes: all the rest
// when the entry is had whole, else to the end of the block they start in, read first
// when they are not had yet. Asking a block at a time reads no block that the finding
// does not reach.
std::span<const Byte> haveFrom(const EntryBytes& entry, std::size_t at) {
  if (!entry.have) return entry.bytes.subspan(at);
  const std::size_t block = static_cast<std::size_t>(BLOCK_SIZE);
  return haveEntryBytes(entry, at, block - at % block);
}

// What the three voice lengths of the song's header add up to.
std::int32_t voiceTotalOf(const EntryBytes& entry) {
  const std::span<const Byte> header = haveEntryBytes(entry, 0, SONG_HEADER_SIZE);
  std::int32_t total = 0;
  for (int voice = 0; voice < VOICES; ++voice) total += voiceLength(header, voice);
  return total;
}

// In place of the text's start: failure 5 stands there.
constexpr std::size_t MARK_BELOW_ONE = SIZE_MAX;

// Where the text starts (an index into the data), the data's size + 1 when there is none,
// or MARK_BELOW_ONE.
std::size_t findText(const EntryBytes& entry) {
  const std::span<const Byte> data = entry.bytes;
  // The header and the voices as the header gives them, in 16-bit arithmetic: the mark
  // is their last byte. Lengths that wrap this below one byte are failure 5.
  const std::int16_t throughMark = wrap16(static_cast<std::int32_t>(SONG_HEADER_SIZE) + voiceTotalOf(entry));
  if (throughMark < 1) return MARK_BELOW_ONE;
  const auto markAt = static_cast<std::size_t>(throughMark - 1);
  if (markAt < data.size() && haveEntryBytes(entry, markAt, 1)[0] == TEXT_MARK) return markAt + 1;
  // The header does not lead to the mark: the text follows the third O of the voice data.
  std::size_t at = SONG_HEADER_SIZE;
  for (int found = 0; found < 3;) {
    if (at >= data.size()) return data.size() + 1;
    const std::span<const Byte> piece = haveFrom(entry, at);
    const void* o = std::memchr(piece.data(), TEXT_MARK, piece.size());
    at = o ? static_cast<std::size_t>(static_cast<const Byte*>(o) - data.data()) + 1 : at + piece.size();
    if (o) ++found;
  }
  return at;
}

}  // namespace

int translatePetscii(Byte petscii) { return TRANSLATION[petscii]; }

namespace {

// Translates the text's lines from `from` on into `translated`; returns its length there
// and sets where each line ends. HAD_WHOLE: every byte of the entry is had already (it
// has no `have`), so that the loop asks for none. That is a fast path beside its slow
// twin, the same loop asking for the bytes as it reaches them, for the entries of an
// archive held in memory or read whole, nearly every song: 2.6 % fewer instructions in a
// Long run over an archive of many small songs.
// SongText.BytesHadAsTheyAreReachedGiveWhatBytesHadWholeGive holds the two equal.
template <bool HAD_WHOLE>
std::size_t translateLines(const EntryBytes& entry, std::size_t from, Byte* translated,
                           std::array<std::uint16_t, MAX_TEXT_LINES>& lineEnds) {
  const Byte* const bytes = entry.bytes.data();
  const std::size_t size = entry.bytes.size();
  std::size_t kept = 0;
  std::size_t at = from;
  std::size_t had = HAD_WHOLE ? size : from;  // the bytes before it are had
  for (std::size_t line = 0; line < MAX_TEXT_LINES; ++line) {
    // One pass over the line that translates as it goes: plain characters eight at a
    // time, and a byte that yields nothing is looked at again only to tell the line's end
    // and the text's end from a control code. The eight at a time is a fast path beside
    // its slow twin, the byte by byte loop below, for the runs of plain characters that
    // most texts are (6 % fewer instructions in a Long run over an archive of many small
    // songs). Petscii.EveryByteAmongPlainCharactersTranslatesByTheTable holds the two equal.
    // The bytes are had as the line reaches them, so that what is read and what is taken
    // are decided here alone.
    for (;;) {
      if constexpr (!HAD_WHOLE)
        if (at == had && had < size) had = at + haveFrom(entry, at).size();
      for (; had - at >= 8 && eightPlainCharacters(bytes + at); at += 8, kept += 8)
        std::memcpy(translated + kept, bytes + at, 8);
      for (; at < had; ++at) {
        const int t = translatePetscii(bytes[at]);
        translated[kept] = static_cast<Byte>(t);
        if (t >= 0)
          ++kept;
        else if (bytes[at] == LINE_END || bytes[at] == TEXT_END)
          break;
      }
      if (HAD_WHOLE || at < had || had == size) break;
    }
    lineEnds[line] = static_cast<std::uint16_t>(kept);
    // The text goes on past a line end only; the lines after its end are empty.
    if (at < size && bytes[at] == LINE_END) {
      ++at;
      continue;
    }
    for (std::size_t rest = line + 1; rest < MAX_TEXT_LINES; ++rest)
      lineEnds[rest] = static_cast<std::uint16_t>(kept);
    break;
  }
  return kept;
}

}  // namespace

TakenText takeSongText(const EntryBytes& entry, Byte* translated) {
  TakenText taken;
  const std::span<const Byte> data = entry.bytes;
  // Only a byte string comes in: its translation fits the room.
  if (data.size() > MAX_BYTES) {
    taken.fails = true;
    return taken;
  }
  const std::size_t from = findText(entry);
  taken.fails = from == MARK_BELOW_ONE;
  if (taken.fails) taken.voiceTotal = voiceTotalOf(entry);
  if (from >= data.size()) return taken;
  taken.length = entry.have ? translateLines<false>(entry, from, translated, taken.lineEnds)
                            : translateLines<true>(entry, from, translated, taken.lineEnds);
  return taken;
}

SongText songTextOf(const TakenText& taken, const Byte* translated) {
  SongText text;
  text.lines.assign(translated, translated + taken.length);
  text.lineEnds = taken.lineEnds;
  return text;
}

SongText extractSongText(std::span<const Byte> data) {
  // The lines are translated into room on the stack, which no translated text can
  // outgrow (a byte yields at most one byte), and then take one block of their own.
  Byte translated[MAX_BYTES];
  const TakenText taken = takeSongText({.bytes = data}, translated);
  if (taken.fails) raiseFailure(Failure::OUT_OF_RANGE);
  return songTextOf(taken, translated);
}
