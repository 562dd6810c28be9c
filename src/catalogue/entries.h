// The run's table of archived files: making it, the song test, the count-down and the
// companion marks.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/basics.h"
#include "base/catalogue_table.h"

struct Console;

// The count-down of the data pass stands on this row, from column 1.
constexpr int COUNTDOWN_ROW = 6;

// Failure 9 for n below 1 or above MAX_ENTRIES, 7 when the tables cannot be had.
Catalogue createCatalogue(std::int16_t n);
bool isSongName(const EntryName& name);
// Row 6, column 1: the count-down text and a line end.
void showCountdown(Console& console, std::int16_t remaining);
// Places of entries (indices into Catalogue::entries) in an order: the first `count` of
// `places`. Kept on the stack, so that making one needs no memory it could fail to get.
struct EntryOrder {
  std::size_t count = 0;
  std::array<std::int16_t, MAX_ENTRIES> places;
};
// The first `count` entries in name order: all 16 bytes compared as unsigned values,
// equal names in directory order.
EntryOrder sortByName(const std::vector<CatalogueEntry>& entries, std::size_t count);
// The companion marks of every song of entries 1 to entryCount. A song gains FLAG_SONG
// and the bit of each companion suffix (.STR, .WDS, .PIC) that ends a name among those
// entries whose first bytes are the song's stem (its trimmed name less "MUS"); all songs
// are marked at once, without comparing every song with every name. The marks sort the
// names to find the companions, and give back the songs' places in that order: every
// entry they mark, and no other, in name order.
EntryOrder markAllCompanions(Catalogue& catalogue);
