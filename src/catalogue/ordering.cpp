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
void permute(std::vector<Item>& items, EntryOrder order, std::size_t count) {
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

void compactCatalogue(Catalogue& catalogue) {
  const std::size_t n = static_cast<std::size_t>(std::clamp<int>(catalogue.entryCount, 0, MAX_ENTRIES));
  EntryOrder keptAt;  // each entry's new place, -1 for one that goes
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    keptAt[i] = -1;
    if (catalogue.entries[i].flags == 0) continue;
    // The texts need no moving: there is one for each song, in the order kept here.
    if (k != i) catalogue.entries[k] = catalogue.entries[i];
    keptAt[i] = static_cast<std::int16_t>(k++);
  }
  catalogue.entryCount = static_cast<std::int16_t>(k);
  // The songs' name order follows them to their new places; unless it names just the
  // entries kept, it is no use to the ordering.
  std::vector<std::int16_t>& byName = catalogue.songsByName;
  bool whole = byName.size() == k;
  for (std::size_t j = 0; whole && j < byName.size(); ++j) {
    const std::int16_t from = byName[j];
    whole = from >= 0 && static_cast<std::size_t>(from) < n && keptAt[static_cast<std::size_t>(from)] >= 0;
    if (whole) byName[j] = keptAt[static_cast<std::size_t>(from)];
  }
  if (!whole) byName.clear();
}

void clearCountdown(Console& console) {
  locate(console, COUNTDOWN_ROW, 1);
  writeText(console, bytesOf("    "));
  writeLineEnd(console);
}

// The order is that of a bubble sort over adjacent pairs that swaps only when the first
// name is greater: such a sort never passes one equal name over another and stops once
// the names are in order, so it ends in the one ordering where names rise and equal names
// keep their directory order, which is sortByName's.
void sortCatalogue(Catalogue& catalogue) {
  const std::size_t count = static_cast<std::size_t>(std::clamp<int>(catalogue.entryCount, 0, MAX_ENTRIES));
  if (count < 2) return;
  EntryOrder order;  // on the stack: the sort needs no memory it could fail to get
  if (catalogue.songsByName.size() == count)
    std::copy(catalogue.songsByName.begin(), catalogue.songsByName.end(), order.begin());
  else
    sortByName(catalogue.entries, count, order);
  permute(catalogue.entries, order, count);
  if (catalogue.texts.size() >= count) permute(catalogue.texts, order, count);  // Long: a text for each
}
