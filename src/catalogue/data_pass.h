// The data pass: every entry's data read in directory order, the songs counted down,
// their texts taken when they are gathered, and the companion marks set at its end.
#pragma once

#include "archive/entry_bytes.h"
#include "base/basics.h"
#include "base/catalogue_table.h"
#include "catalogue/entries.h"

struct Console;

// Reads every entry's blocks in directory order; flags songs, takes their texts when the
// gathering asks for them.
// Gives back the songs' places in name order, as the companion marks found them. Each song
// shows the count-down on `countdown`, when there is one. With dosEntryLimit an entry of
// more than 129 blocks fails with 5, song or not; without it only a song does. The entries'
// bytes are reached as the archive's kind says (`reached`): in turn in the stream, or
// handed over by the kind's reader. With the digests gathered each song's whole file is
// read, and its length and SHA-256 are kept in the catalogue's digests.
EntryOrder runDataPass(Catalogue& catalogue, Gathering gathering, BlockStream& stream, Console* countdown,
                       bool dosEntryLimit, const EntryData& reached = BlocksInTurn{});
// The dialogue's pass: the count-down on its console, the DOS program's limit kept.
inline EntryOrder runDataPass(Catalogue& catalogue, Gathering gathering, BlockStream& stream, Console& console) {
  return runDataPass(catalogue, gathering, stream, &console, true);
}
