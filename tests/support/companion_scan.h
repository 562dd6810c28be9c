// The companion scan written out song by song over every name, as the reference that the
// program's one scan for all songs is checked against.
#pragma once

#include <vector>

#include "base/catalogue_table.h"

namespace companion_scan {

inline std::size_t trimmed(const EntryName& name) {
  std::size_t n = 16;
  while (n > 0 && name[n - 1] == 0x20) --n;
  return n;
}

inline bool endsIn(const EntryName& name, std::size_t length, const char* suffix) {
  if (length < 4) return false;
  for (std::size_t k = 0; k < 4; ++k)
    if (name[length - 4 + k] != static_cast<Byte>(suffix[k])) return false;
  return true;
}

// The scan in its plain form: for song i, every entry j whose first len(stem) stored
// bytes equal the stem adds FLAG_SONG and the bit of its suffix.
inline std::vector<int> literalFlags(const Catalogue& catalogue) {
  const std::size_t n = static_cast<std::size_t>(catalogue.entryCount);
  std::vector<int> flags(catalogue.entries.size(), 0);
  for (std::size_t k = 0; k < flags.size(); ++k) flags[k] = catalogue.entries[k].flags;
  for (std::size_t i = 0; i < n; ++i) {
    const EntryName& song = catalogue.entries[i].name;
    const std::size_t length = trimmed(song);
    if (!endsIn(song, length, ".MUS")) continue;
    const std::size_t stem = length - 3;
    for (std::size_t j = 0; j < n; ++j) {
      const EntryName& other = catalogue.entries[j].name;
      bool same = true;
      for (std::size_t k = 0; k < stem; ++k) same = same && other[k] == song[k];
      if (!same) continue;
      const std::size_t otherLength = trimmed(other);
      flags[i] |= FLAG_SONG;
      if (endsIn(other, otherLength, ".STR")) flags[i] |= FLAG_STR;
      if (endsIn(other, otherLength, ".WDS")) flags[i] |= FLAG_WDS;
      if (endsIn(other, otherLength, ".PIC")) flags[i] |= FLAG_PIC;
    }
  }
  return flags;
}

}  // namespace companion_scan

using companion_scan::literalFlags;
