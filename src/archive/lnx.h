// LNX directories: a lead-in ending in three zero bytes, then CR-separated text fields.
#pragma once

#include "archive/directory.h"
#include "base/catalogue_table.h"

// "Error in file" through stopRun when no run of three zero bytes ends in the first block.
DirectoryHeader readLnxHeader(DirectoryBuffer& buffer);
void readLnxEntry(DirectoryBuffer& buffer, CatalogueEntry& entry);
