// After the data pass: the songs only, in name order, and the count-down wiped.
#pragma once

#include "catalogue/entries.h"

// Keeps the entries whose flags are not 0, in their order, with their texts.
// `songsByName` names those entries, as the companion marks give them; what comes back
// names them at their new places, in the same order.
EntryOrder compactCatalogue(Catalogue& catalogue, const EntryOrder& songsByName);
void clearCountdown(Console& console);
// Puts entries 0 to entryCount - 1 in the order `byName` gives (it names each of them
// once), each with its text.
void sortCatalogue(Catalogue& catalogue, const EntryOrder& byName);
