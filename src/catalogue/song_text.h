// The text a song file carries behind its voice data, turned into code page 437.
#pragma once

#include <span>

#include "archive/block_stream.h"
#include "catalogue/entries.h"

constexpr Byte TEXT_MARK = 0x4F;

// Failure 5 when the mark position falls below 1, or when data is longer than a byte string.
SongText extractSongText(std::span<const Byte> data);
// Has the stream read every byte of `data`, a run it has just looked into (cut to the
// song's length), that extractSongText looks at: the voice lengths, the byte at the mark's
// place, the text up to its end; without the mark, the bytes from the ninth on up to the
// third O, then the text. Nothing more is read, and nothing fails here.
void haveSongTextBytes(BlockStream& stream, std::span<const Byte> data);
// The code page 437 byte for a PETSCII byte, or -1 when the byte yields nothing. The
// text's own bytes, 0 (its end) and 13 (a line end), yield no character: -1.
int translatePetscii(Byte petscii);
