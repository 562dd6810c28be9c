#include "catalogue/catalogue.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>
#include <string_view>

#include "listing/format.h"
#include "platform/console.h"
#include "base/ends.h"

namespace {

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

// The song's stem: its trimmed name less the last three bytes (the base name and its dot).
std::size_t stemLength(const EntryName& name) {
  const std::size_t length = trimmedLength(name);
  return length >= 3 ? length - 3 : 0;
}

// Compares the first n bytes of two names as unsigned values.
int comparePrefix(const EntryName& a, const EntryName& b, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k)
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  return 0;
}

}  // namespace

Catalogue createCatalogue(std::int16_t n) {
  if (n < 1 || n > MAX_ENTRIES) raiseFailure(Failure::CATALOGUE_SIZE);
  Catalogue catalogue;
  catalogue.entryCount = n;
  try {
    catalogue.entries.assign(static_cast<std::size_t>(n), CatalogueEntry{});
    catalogue.texts.assign(static_cast<std::size_t>(n), SongText{});
  } catch (const std::bad_alloc&) {
    raiseFailure(Failure::NO_CATALOGUE_MEMORY);
  }
  return catalogue;
}

bool isSongName(const EntryName& name) { return endsWith(name, trimmedLength(name), ".MUS"); }

void showCountdown(Console& console, std::int16_t remaining) {
  locate(console, COUNTDOWN_ROW, 1);
  // COUNTDOWN_FORMAT is a space and a number field of three places, laid out here at once.
  static_assert(COUNTDOWN_FORMAT == " ###");
  std::array<Byte, 1 + MAX_NUMBER_FIELD> text{' '};
  const std::size_t length = 1 + layOutNumber(remaining, 3, text.data() + 1);
  writeText(console, std::span<const Byte>(text.data(), length));
  writeLineEnd(console);
  flushProgress(console);
}

// With the names in sorted order, the names that begin with a song's stem stand together
// in one run, found by two binary searches; counts of each companion kind up to every
// place in that order then tell whether the run holds one. The flags come out as the
// scan of every name for each song would set them: every song matches its own name, and a
// companion bit is set when any name of the run ends in its suffix.
void markAllCompanions(Catalogue& catalogue) {
  const std::size_t count =
      std::min(static_cast<std::size_t>(std::clamp<int>(catalogue.entryCount, 0, MAX_ENTRIES)),
               catalogue.entries.size());
  const std::vector<CatalogueEntry>& entries = catalogue.entries;
  // On the stack: the scan needs no memory it could fail to get.
  std::array<std::int16_t, MAX_ENTRIES> order;
  for (std::size_t k = 0; k < count; ++k) order[k] = static_cast<std::int16_t>(k);
  auto nameAt = [&entries](std::int16_t k) -> const EntryName& { return entries[static_cast<std::size_t>(k)].name; };
  std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count),
            [&nameAt](std::int16_t a, std::int16_t b) { return nameAt(a) < nameAt(b); });
  // kinds[f][k]: how many of the first k names in sorted order end in companion suffix f.
  constexpr std::int16_t KIND_FLAGS[] = {FLAG_STR, FLAG_WDS, FLAG_PIC};
  std::array<std::array<std::int16_t, MAX_ENTRIES + 1>, 3> kinds;
  for (auto& counts : kinds) counts[0] = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const EntryName& name = nameAt(order[k]);
    const std::int16_t flag = companionFlag(name, trimmedLength(name));
    for (std::size_t f = 0; f < 3; ++f)
      kinds[f][k + 1] = static_cast<std::int16_t>(kinds[f][k] + (flag == KIND_FLAGS[f] ? 1 : 0));
  }
  for (std::size_t i = 0; i < count; ++i) {
    CatalogueEntry& song = catalogue.entries[i];
    if (!isSongName(song.name)) continue;
    const EntryName& stem = song.name;
    const std::size_t length = stemLength(stem);
    const auto first = std::partition_point(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count),
                                            [&](std::int16_t k) { return comparePrefix(nameAt(k), stem, length) < 0; });
    const auto last = std::partition_point(first, order.begin() + static_cast<std::ptrdiff_t>(count),
                                           [&](std::int16_t k) { return comparePrefix(nameAt(k), stem, length) == 0; });
    const auto lo = static_cast<std::size_t>(first - order.begin());
    const auto hi = static_cast<std::size_t>(last - order.begin());
    std::int16_t flags = song.flags;
    if (hi > lo) flags = static_cast<std::int16_t>(flags | FLAG_SONG);
    for (std::size_t f = 0; f < 3; ++f)
      if (kinds[f][hi] > kinds[f][lo]) flags = static_cast<std::int16_t>(flags | KIND_FLAGS[f]);
    song.flags = flags;
  }
}
