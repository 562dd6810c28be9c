// The data pass: every entry's data read in directory order, the songs counted down,
// their texts taken in the Long format, and the companion marks set at its end.
#pragma once

#include "base/basics.h"
#include "base/catalogue_table.h"

struct BlockStream;
struct Console;

// Reads every entry's blocks in directory order; flags songs, takes their texts in Long.
void runDataPass(Catalogue& catalogue, ListingFormat format, BlockStream& stream, Console& console);
