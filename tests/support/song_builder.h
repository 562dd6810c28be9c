// Song files for tests: three voice sections, the mark, then the text.
#pragma once

#include <string>
#include <vector>

#include "base/basics.h"

// A song of at least `size` bytes (padded with music bytes before the mark): bytes 1-2 a
// load address, three voice lengths, the voice data ending in the letter O, then the
// text lines joined by carriage returns and ended by a 0 byte. The text is given as
// PETSCII bytes (capital letters and digits are the same as in ASCII).
Bytes songData(const std::vector<std::string>& lines, std::size_t size = 0);
