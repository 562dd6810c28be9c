// The expected text lines of the real song files (the corpus's song-texts.json), read with
// just enough JSON to take its flat records apart.
#pragma once

#include <array>
#include <map>
#include <span>
#include <string>

#include "catalogue/entries.h"
#include "base/basics.h"

struct ExpectedSong {
  int blocks = 0;                                    // the file's length in 254-byte blocks, rounded up
  int lastBlockBytes = 0;                            // bytes in its last block + 1, as archive writers store it
  std::array<std::string, MAX_TEXT_LINES> linesHex;  // each line's bytes as lower-case hex
};

// The records by their "file" value (a path relative to the corpus, e.g. "mus/x/A.MUS").
// Empty when the file cannot be read.
std::map<std::string, ExpectedSong> readExpectedSongs(const std::string& path);
// Bytes as lower-case hex, two digits each, the form of "lines_hex".
std::string hexOf(std::span<const Byte> bytes);
