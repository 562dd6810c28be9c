#include "catalogue/catalogue.h"

#include <cstddef>
#include <new>
#include <string_view>

#include "listing/format.h"
#include "platform/console.h"
#include "run/ends.h"

namespace {

constexpr int COUNTDOWN_ROW = 6;

// The name's length without the spaces (0x20 only) that fill it up on the right.
std::size_t trimmedLength(const EntryName& name) {
  std::size_t length = name.size();
  while (length > 0 && name[length - 1] == ' ') --length;
  return length;
}

bool endsWith(const EntryName& name, std::size_t length, std::string_view suffix) {
  if (length < suffix.size()) return false;
  for (std::size_t k = 0; k < suffix.size(); ++k)
    if (name[length - suffix.size() + k] != static_cast<Byte>(suffix[k])) return false;
  return true;
}

// The companion bit that the last four bytes of a trimmed name stand for, or 0.
std::int16_t companionFlag(const EntryName& name, std::size_t length) {
  if (length < 4) return 0;
  if (endsWith(name, length, ".STR")) return FLAG_STR;
  if (endsWith(name, length, ".WDS")) return FLAG_WDS;
  if (endsWith(name, length, ".PIC")) return FLAG_PIC;
  return 0;
}

}  // namespace

Catalogue createCatalogue(std::int16_t n) {
  if (n < 1 || n > MAX_ENTRIES) raiseFailure(9);
  Catalogue catalogue;
  catalogue.entryCount = n;
  try {
    catalogue.entries.assign(static_cast<std::size_t>(n), CatalogueEntry{});
    catalogue.texts.assign(static_cast<std::size_t>(n), SongText{});
  } catch (const std::bad_alloc&) {
    raiseFailure(7);
  }
  return catalogue;
}

bool isSongName(const EntryName& name) { return endsWith(name, trimmedLength(name), ".MUS"); }

void showCountdown(Console& console, std::int16_t remaining) {
  static const Bytes format = bytesOf(COUNTDOWN_FORMAT);
  locate(console, COUNTDOWN_ROW, 1);
  writeText(console, formatFields(format, {FieldItem{remaining}}));
  writeLineEnd(console);
  // The count-down is the only sign of progress during a long pass, so it goes out now.
  flushConsole(console);
}

void markCompanions(Catalogue& catalogue, int i) {
  const std::size_t count = static_cast<std::size_t>(catalogue.entryCount > 0 ? catalogue.entryCount : 0);
  CatalogueEntry& song = catalogue.entries[static_cast<std::size_t>(i - 1)];
  const EntryName stem = song.name;  // its first stemLength bytes: the base name and its dot
  const std::size_t length = trimmedLength(stem);
  const std::size_t stemLength = length >= 3 ? length - 3 : 0;
  std::int16_t flags = song.flags;
  for (std::size_t j = 0; j < count && j < catalogue.entries.size(); ++j) {
    const EntryName& other = catalogue.entries[j].name;
    bool matches = true;
    for (std::size_t k = 0; k < stemLength; ++k) {
      if (other[k] != stem[k]) {
        matches = false;
        break;
      }
    }
    if (!matches) continue;
    flags = static_cast<std::int16_t>(flags | FLAG_SONG | companionFlag(other, trimmedLength(other)));
  }
  song.flags = flags;
}
