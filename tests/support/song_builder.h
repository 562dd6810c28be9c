// Song files for tests: the header, the voice sections ending in the mark, then the text.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "base/basics.h"

// A song file, field by field in the order of its bytes. Every field is written as given,
// so that a test can make the header disagree with what follows it.
struct SongFile {
  int loadAddress = 0;                // bytes 0-1, low byte first: where the C64 loads it; nothing reads it
  std::array<int, 3> voiceLengths{};  // bytes 2-7, low byte first: the three voices' lengths (modulo 65,536)
  Bytes voices;                       // from byte 8: the voice data; a sound song's last voice ends in O
  Bytes text;                         // behind the voices: PETSCII lines, CR between them, a 0 at the end
};

// The song's bytes: the fields one after the other.
Bytes songFileBytes(const SongFile& song);

// A sound song of at least `size` bytes (padded with music bytes before the mark): load
// address 0, three voices whose lengths the header gives truly, the last ending in the
// letter O, then the text lines joined by carriage returns and ended by a 0 byte. The
// text is given as PETSCII bytes (capital letters and digits are the same as in ASCII).
Bytes songData(const std::vector<std::string>& lines, std::size_t size = 0);
