// The text a song file carries behind its voice data, turned into code page 437.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/entry_bytes.h"
#include "catalogue/entries.h"

constexpr Byte TEXT_MARK = 0x4F;
// A song starts with its load address and the lengths of its three voices, two bytes
// each, low byte first; the voice data follows, then the text mark and the text.
constexpr std::size_t SONG_HEADER_SIZE = 8;

// A song's text as its data's bytes are had, translated into room of its caller's: its
// length there, where each line ends, and whether failure 5 stands in its place (the
// mark's position below 1, or data longer than a byte string).
struct TakenText {
  std::size_t length = 0;
  std::array<std::uint16_t, MAX_TEXT_LINES> lineEnds{};
  bool fails = false;
  // Where the mark's position fails: what the three voice lengths add up to; else -1.
  std::int32_t voiceTotal = -1;
};
// Finds the text in the entry's data (a song's, cut to its length) and translates it into
// `translated`, which has room for MAX_BYTES bytes. Where the data is read only in part,
// the finding has the bytes it looks at read, and no others: the voice lengths, the byte
// at the mark's place, the text up to its end; without the mark, the bytes from the ninth
// on up to the third O, then the text, a block at a time. Raises no failure but those of
// the reads; the caller raises the one it reports.
TakenText takeSongText(const EntryBytes& entry, Byte* translated);
// The text that takeSongText took, in a block of its own.
SongText songTextOf(const TakenText& taken, const Byte* translated);
// takeSongText and songTextOf over data in memory; failure 5 where it stands.
SongText extractSongText(std::span<const Byte> data);
// The code page 437 byte for a PETSCII byte, or -1 when the byte yields nothing. The
// text's own bytes, 0 (its end) and 13 (a line end), yield no character: -1.
int translatePetscii(Byte petscii);
