#include "catalogue/ordering.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/console.h"

namespace {

// Puts old position order[k] at position k for k below count; each cycle of the
// permutation is walked once, and items are moved, never copied. The order is taken as a
// copy, in which the walk marks the places it has put.
template <typename Item>
void permute(std::vector<Item>& items, std::array<std::int16_t, MAX_ENTRIES> order, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    if (static_cast<std::size_t>(order[k]) == k) continue;
    Item held = std::move(items[k]);
    std::size_t to = k;
    for (;;) {
      const auto from = static_cast<std::size_t>(order[to]);
      order[to] = static_cast<std::int16_t>(to);
      if (from == k) {
        items[to] = std::move(held);
        break;
      }
      items[to] = std::move(items[from]);
      to = from;
    }
  }
}

}  // namespace

EntryOrder compactCatalogue(Catalogue& catalogue, const EntryOrder& songsByName) {
  const std::size_t n = static_cast<std::size_t>(std::clamp<int>(catalogue.entryCount, 0, MAX_ENTRIES));
  std::array<std::int16_t, MAX_ENTRIES> keptAt;  // each kept entry's new place
  std::size_t k = 0;
  // Asked once: the entries' bytes written below could be its, for all the compiler knows.
  const bool shownNames = !catalogue.shownNames.empty();
  for (std::size_t i = 0; i < n; ++i) {
    if (catalogue.entries[i].flags == 0) continue;
    // The texts and digests need no moving: there is one for each song, in the order kept here.
    if (k != i) {
      catalogue.entries[k] = catalogue.entries[i];
      if (shownNames) catalogue.shownNames[k] = std::move(catalogue.shownNames[i]);
    }
    keptAt[i] = static_cast<std::int16_t>(k++);
  }
  catalogue.entryCount = static_cast<std::int16_t>(k);
  if (shownNames) catalogue.shownNames.resize(k);
  EntryOrder kept;
  kept.count = songsByName.count;
  for (std::size_t j = 0; j < songsByName.count; ++j)
    kept.places[j] = keptAt[static_cast<std::size_t>(songsByName.places[j])];
  return kept;
}

void clearCountdown(Console& console) {
  locate(console, COUNTDOWN_ROW, 1);
  writeText(console, bytesOf("    "));
  writeLineEnd(console);
}

// The order is that of a bubble sort over adjacent pairs that swaps only when the first
// name is greater: such a sort never passes one equal name over another and stops once
// the names are in order, so it ends in the one ordering where names rise and equal names
// keep their directory order, which is sortByName's and the companion marks'.
void sortCatalogue(Catalogue& catalogue, const EntryOrder& byName) {
  const std::size_t count = byName.count;
  if (count < 2) return;
  permute(catalogue.entries, byName.places, count);
  if (catalogue.texts.size() >= count) permute(catalogue.texts, byName.places, count);  // texts: one for each
  if (catalogue.shownNames.size() >= count) permute(catalogue.shownNames, byName.places, count);
  if (catalogue.digests.size() >= count)
    permute(catalogue.digests, byName.places, count);  // a digest for each song, when asked
}
