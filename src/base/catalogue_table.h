// The run's table of archived files: filled by the directory readers and the data pass,
// read by the listing. Plain data, so that every room above can share it.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "base/basics.h"

constexpr std::int16_t FLAG_STR = 1;
constexpr std::int16_t FLAG_WDS = 2;
constexpr std::int16_t FLAG_PIC = 4;
constexpr std::int16_t FLAG_SONG = 0x80;
constexpr int MAX_ENTRIES = 2978;
constexpr int MAX_TEXT_LINES = 5;

using EntryName = std::array<Byte, 16>;

// Eight bytes of a name from `at` on as one big-endian number: comparing two such numbers
// compares the bytes as unsigned values, the first byte first.
inline std::uint64_t nameWordAt(const EntryName& name, std::size_t at) {
  std::uint64_t value;
  std::memcpy(&value, name.data() + at, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

// The name's length without the spaces (0x20 only) that fill it up on the right. Taken
// eight bytes at a time, since the filling spaces are most of a short name: a byte that is
// no space differs from 0x20, and the last of them ends the name.
inline std::size_t trimmedLength(const EntryName& name) {
  static_assert(sizeof(EntryName) == 16);
  constexpr std::uint64_t SPACES = 0x2020202020202020u;
  for (std::size_t word = 2; word-- > 0;) {
    // In the big-endian word the name's last byte is the lowest one.
    const std::uint64_t differs = nameWordAt(name, 8 * word) ^ SPACES;
    if (differs != 0) return 8 * word + 8 - static_cast<std::size_t>(std::countr_zero(differs)) / 8;
  }
  return 0;
}

struct CatalogueEntry {
  EntryName name{};
  std::int16_t blocks = 0;
  std::int16_t lastBlockBytes = 0;
  std::int16_t flags = 0;
};

// A song's five text lines, kept back to back in one byte string so that a text takes one
// block of memory at most (none when every line is empty); lineEnds[k] is where line k
// ends, and the next line starts there. The lines of one text come from one song's data,
// at most one byte for each byte of it, so together they stay within MAX_BYTES and every
// end fits 16 bits.
struct SongText {
  Bytes lines;
  std::array<std::uint16_t, MAX_TEXT_LINES> lineEnds{};
};

// Line k (0 to MAX_TEXT_LINES - 1) of a text.
inline std::span<const Byte> textLine(const SongText& text, std::size_t k) {
  const std::size_t from = k == 0 ? 0 : text.lineEnds[k - 1];
  return std::span<const Byte>(text.lines.data() + from, text.lineEnds[k] - from);
}

// The SHA-256 of a song file's bytes.
using Sha256Digest = std::array<Byte, 32>;

// What the index takes of a song file besides its text: its length in bytes, as its
// directory gives it (held to the blocks the song has), and the digest of that many bytes
// of its data, which is what an extractor gives back as the file.
struct SongFileDigest {
  std::int64_t bytes = 0;  // a loose song's file may be of any length
  Sha256Digest sha256{};
};

// What the data pass gathers into the catalogue beyond what the directory gives: the
// listing's style asks for it (listing/writer), so that nothing is read that the listing
// does not write.
struct Gathering {
  bool texts = false;    // each song's five text lines
  bool digests = false;  // each song's whole file read, its length and SHA-256 kept
};

// Entries are indexed from 0 here; entry i of the directory is entries[i - 1].
struct Catalogue {
  std::int16_t entryCount = 0;
  std::vector<CatalogueEntry> entries;
  // A text only for each song, and only when the texts are gathered: the data pass adds
  // them in directory order, which is the order in which compaction keeps the songs, so
  // that from then on text i belongs to entry i; sorting moves each text with its entry.
  std::vector<SongText> texts;
  // For a folder of loose songs only (else empty): each entry's name as the listing shows
  // it, in the listing's characters and of any length, since a host's name fits no
  // directory field. Moved with its entry, as a text is.
  std::vector<Bytes> shownNames;
  // A digest for each song when they are asked for, kept as the texts are.
  std::vector<SongFileDigest> digests;
};
