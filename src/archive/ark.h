// ARK directories: a count byte, then 29-byte record slots.
#pragma once

#include "archive/directory.h"
#include "base/catalogue_table.h"

DirectoryHeader readArkHeader(DirectoryBuffer& buffer);
void readArkEntry(DirectoryBuffer& buffer, CatalogueEntry& entry);
