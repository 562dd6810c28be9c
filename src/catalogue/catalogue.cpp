#include "catalogue/catalogue.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

#include "listing/format.h"
#include "platform/console.h"
#include "base/ends.h"

namespace {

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

// The song's stem: its trimmed name less the last three bytes (the base name and its dot).
std::size_t stemLength(const EntryName& name) {
  const std::size_t length = trimmedLength(name);
  return length >= 3 ? length - 3 : 0;
}

// Whether the first n bytes of the name are the stem's.
bool hasPrefix(const EntryName& name, const EntryName& stem, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k)
    if (name[k] != stem[k]) return false;
  return true;
}

// A name as a sort key: its 16 bytes as two big-endian numbers, so that comparing keys
// compares the names byte by byte as unsigned values; the entry's place breaks the ties.
struct NameKey {
  std::uint64_t high;
  std::uint64_t low;
  std::int16_t entry;
};

bool operator<(const NameKey& a, const NameKey& b) {
  if (a.high != b.high) return a.high < b.high;
  if (a.low != b.low) return a.low < b.low;
  return a.entry < b.entry;
}

}  // namespace

Catalogue createCatalogue(std::int16_t n) {
  if (n < 1 || n > MAX_ENTRIES) raiseFailure(Failure::CATALOGUE_SIZE);
  Catalogue catalogue;
  catalogue.entryCount = n;
  try {
    catalogue.entries.assign(static_cast<std::size_t>(n), CatalogueEntry{});
    // Room for a text per entry, which only the Long format's songs take up.
    catalogue.texts.reserve(static_cast<std::size_t>(n));
    catalogue.songsByName.reserve(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    raiseFailure(Failure::NO_CATALOGUE_MEMORY);
  }
  return catalogue;
}

bool isSongName(const EntryName& name) { return endsWith(name, trimmedLength(name), ".MUS"); }

void showCountdown(Console& console, std::int16_t remaining) {
  // COUNTDOWN_FORMAT is a space and a number field of three places, laid out here at once.
  static_assert(COUNTDOWN_FORMAT == " ###");
  std::array<Byte, 1 + MAX_NUMBER_FIELD> text{' '};
  const std::size_t length = 1 + layOutNumber(remaining, 3, text.data() + 1);
  writeLineAt(console, COUNTDOWN_ROW, std::span<const Byte>(text.data(), length));
  flushProgress(console);
}

void sortByName(const std::vector<CatalogueEntry>& entries, std::size_t count, EntryOrder& order) {
  // On the stack: the sort needs no memory it could fail to get.
  std::array<NameKey, MAX_ENTRIES> keys;
  for (std::size_t k = 0; k < count; ++k) {
    const EntryName& name = entries[k].name;
    keys[k] = {nameWordAt(name, 0), nameWordAt(name, 8), static_cast<std::int16_t>(k)};
  }
  std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(count));
  for (std::size_t k = 0; k < count; ++k) order[k] = keys[k].entry;
}

// In name order, the names that begin with a song's stem stand together in one run, and
// the song's own name is among them: the run is found by looking to both sides of the
// song's place. Songs of the same stem have the same name and stand side by side, so the
// run is looked at once for all of them, and a name lies in the runs of at most as many
// stems as it has lengths of prefix: the marks cost a few looks per name. The flags come
// out as the scan of every name for each song would set them.
void markAllCompanions(Catalogue& catalogue) {
  const std::size_t count =
      std::min(static_cast<std::size_t>(std::clamp<int>(catalogue.entryCount, 0, MAX_ENTRIES)),
               catalogue.entries.size());
  std::vector<CatalogueEntry>& entries = catalogue.entries;
  EntryOrder order;
  sortByName(entries, count, order);
  auto nameAt = [&](std::size_t k) -> const EntryName& { return entries[static_cast<std::size_t>(order[k])].name; };
  // Kept where createCatalogue made room for it, so that the marks make no allocation.
  std::vector<std::int16_t>& songsByName = catalogue.songsByName;
  songsByName.clear();
  const bool keepOrder = songsByName.capacity() >= count;
  std::int16_t runFlags = 0;
  for (std::size_t k = 0; k < count; ++k) {
    CatalogueEntry& song = entries[static_cast<std::size_t>(order[k])];
    if (!isSongName(song.name)) continue;
    if (keepOrder) songsByName.push_back(order[k]);
    const bool sameAsLast = k > 0 && nameAt(k - 1) == song.name;  // a song as well, already marked
    if (!sameAsLast) {
      const std::size_t stem = stemLength(song.name);
      std::size_t first = k, end = k + 1;
      while (first > 0 && hasPrefix(nameAt(first - 1), song.name, stem)) --first;
      while (end < count && hasPrefix(nameAt(end), song.name, stem)) ++end;
      runFlags = FLAG_SONG;
      for (std::size_t j = first; j < end; ++j) {
        const EntryName& name = nameAt(j);
        runFlags = static_cast<std::int16_t>(runFlags | companionFlag(name, trimmedLength(name)));
      }
    }
    song.flags = static_cast<std::int16_t>(song.flags | runFlags);
  }
}
