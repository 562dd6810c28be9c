// The run's table of archived files: filled by the directory readers and the data pass,
// read by the listing. Plain data, so that every room above can share it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/basics.h"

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

// Entries are indexed from 0 here; entry i of the directory is entries[i - 1].
struct Catalogue {
  std::int16_t entryCount = 0;
  std::vector<CatalogueEntry> entries;
  // A text only for each song, and only in the Long format: the data pass adds them in
  // directory order, which is the order in which compaction keeps the songs, so that from
  // then on text i belongs to entry i; sorting moves each text with its entry.
  std::vector<SongText> texts;
};
