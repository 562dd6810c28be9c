// LNX directories: a lead-in ending in three zero bytes, then CR-separated text fields.
#pragma once

#include <cstdint>

#include "archive/directory.h"
#include "catalogue/catalogue.h"

struct DirectoryHeader {
  std::int16_t directoryBlocks = 0;
  std::int16_t entryCount = 0;
};

// "Error in file" through stopRun when no run of three zero bytes ends in the first block.
DirectoryHeader readLnxHeader(DirectoryBuffer& buffer);
void readLnxEntry(DirectoryBuffer& buffer, CatalogueEntry& entry);
