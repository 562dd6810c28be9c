// The run's table of archived files and the data pass over their data.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/basics.h"

struct BlockStream;
struct Console;

constexpr std::int16_t FLAG_STR = 1;
constexpr std::int16_t FLAG_WDS = 2;
constexpr std::int16_t FLAG_PIC = 4;
constexpr std::int16_t FLAG_SONG = 0x80;
constexpr int MAX_ENTRIES = 2978;
constexpr int MAX_TEXT_LINES = 5;

using EntryName = std::array<Byte, 16>;

struct CatalogueEntry {
  EntryName name{};
  std::int16_t blocks = 0;
  std::int16_t lastBlockBytes = 0;
  std::int16_t flags = 0;
};

struct SongText {
  std::array<Bytes, MAX_TEXT_LINES> lines;
};

// Entries and texts are indexed from 0 here; entry i of the directory is entries[i - 1].
struct Catalogue {
  std::int16_t entryCount = 0;
  std::vector<CatalogueEntry> entries;
  std::vector<SongText> texts;
};

// Failure 9 for n below 1 or above MAX_ENTRIES, 7 when the tables cannot be had.
Catalogue createCatalogue(std::int16_t n);
bool isSongName(const EntryName& name);
// Row 6, column 1: the count-down text and a line end.
void showCountdown(Console& console, std::int16_t remaining);
// The companion scan for song entry i (counted from 1).
void markCompanions(Catalogue& catalogue, int i);
// The companion scan for every song of entries 1 to entryCount at once: the same flags as
// markCompanions for each song, without comparing every song with every name.
void markAllCompanions(Catalogue& catalogue);
// Reads every entry's blocks in directory order; flags songs, takes their texts in Long.
void runDataPass(Catalogue& catalogue, ListingFormat format, BlockStream& stream, Console& console);
