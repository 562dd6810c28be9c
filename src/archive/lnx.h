// LNX directories: a lead-in ending in three zero bytes, then CR-separated text fields.
#pragma once

#include <cstddef>
#include <span>

#include "archive/directory.h"
#include "base/catalogue_table.h"

// "Error in file" through stopRun when no run of three zero bytes ends in the first block.
DirectoryHeader readLnxHeader(DirectoryBuffer& buffer);
// An entry's four fields; a failure of its numbers names it by `number`, from 1.
void readLnxEntry(DirectoryBuffer& buffer, CatalogueEntry& entry, std::size_t number);
// The entries in turn, numbered from 1.
void readLnxEntries(DirectoryBuffer& buffer, std::span<CatalogueEntry> entries);
