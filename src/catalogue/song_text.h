// The text a song file carries behind its voice data, turned into code page 437.
#pragma once

#include <span>

#include "archive/entry_bytes.h"
#include "catalogue/entries.h"

constexpr Byte TEXT_MARK = 0x4F;

// Failure 5 when the mark position falls below 1, or when data is longer than a byte string.
SongText extractSongText(std::span<const Byte> data);
// Has every byte of a song's data (cut to the song's length) read that extractSongText
// looks at, where the data is read only in part: the voice lengths, the byte at the mark's
// place, the text up to its end; without the mark, the bytes from the ninth on up to the
// third O, then the text. Nothing more is read, and nothing fails here.
void haveSongTextBytes(const EntryBytes& entry);
// The code page 437 byte for a PETSCII byte, or -1 when the byte yields nothing. The
// text's own bytes, 0 (its end) and 13 (a line end), yield no character: -1.
int translatePetscii(Byte petscii);
