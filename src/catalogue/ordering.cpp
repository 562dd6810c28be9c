#include "catalogue/ordering.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "platform/console.h"

namespace {

// Puts old position order[k] at position k for k below count, entry and text together;
// each cycle of the permutation is walked once, and texts are moved, never copied.
void permute(Catalogue& catalogue, std::array<std::int16_t, MAX_ENTRIES>& order, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    if (static_cast<std::size_t>(order[k]) == k) continue;
    const CatalogueEntry entry = catalogue.entries[k];
    SongText text = std::move(catalogue.texts[k]);
    std::size_t to = k;
    for (;;) {
      const auto from = static_cast<std::size_t>(order[to]);
      order[to] = static_cast<std::int16_t>(to);
      if (from == k) {
        catalogue.entries[to] = entry;
        catalogue.texts[to] = std::move(text);
        break;
      }
      catalogue.entries[to] = catalogue.entries[from];
      catalogue.texts[to] = std::move(catalogue.texts[from]);
      to = from;
    }
  }
}

}  // namespace

void compactCatalogue(Catalogue& catalogue) {
  const std::size_t n = static_cast<std::size_t>(std::max<std::int16_t>(catalogue.entryCount, 0));
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (catalogue.entries[i].flags == 0) continue;
    if (k != i) {
      catalogue.entries[k] = catalogue.entries[i];
      catalogue.texts[k] = std::move(catalogue.texts[i]);
    }
    ++k;
  }
  catalogue.entryCount = static_cast<std::int16_t>(k);
}

void clearCountdown(Console& console) {
  locate(console, COUNTDOWN_ROW, 1);
  writeText(console, bytesOf("    "));
  writeLineEnd(console);
}

// The order is that of a bubble sort over adjacent pairs that swaps only when the first
// name is greater: such a sort never passes one equal name over another and stops once
// the names are in order, so it ends in the one ordering where names rise and equal names
// keep their directory order. A stable sort by the same comparison ends in that same
// ordering, without the bubble sort's quadratic number of passes.
void sortCatalogue(Catalogue& catalogue) {
  const std::size_t count = static_cast<std::size_t>(std::clamp<int>(catalogue.entryCount, 0, MAX_ENTRIES));
  if (count < 2) return;
  std::array<std::int16_t, MAX_ENTRIES> order;  // on the stack: the sort needs no memory it could fail to get
  for (std::size_t k = 0; k < count; ++k) order[k] = static_cast<std::int16_t>(k);
  const std::vector<CatalogueEntry>& entries = catalogue.entries;
  // All 16 bytes, trailing spaces included, as unsigned values: std::array's order.
  std::stable_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count),
                   [&entries](std::int16_t a, std::int16_t b) {
                     return entries[static_cast<std::size_t>(a)].name < entries[static_cast<std::size_t>(b)].name;
                   });
  permute(catalogue, order, count);
}
