// The data pass: every entry's data read in directory order, the songs counted down,
// their texts taken in the Long format, and the companion marks set at its end.
#pragma once

#include "base/basics.h"
#include "base/catalogue_table.h"
#include "catalogue/catalogue.h"

struct BlockStream;
struct Console;

// Reads every entry's blocks in directory order; flags songs, takes their texts in Long.
// Gives back the songs' places in name order, as the companion marks found them.
EntryOrder runDataPass(Catalogue& catalogue, ListingFormat format, BlockStream& stream, Console& console);
