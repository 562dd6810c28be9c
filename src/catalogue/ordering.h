// After the data pass: the songs only, in name order, and the count-down wiped.
#pragma once

#include "catalogue/catalogue.h"

void compactCatalogue(Catalogue& catalogue);
void clearCountdown(Console& console);
void sortCatalogue(Catalogue& catalogue);
