// Entry names for tests.
#pragma once

#include <string_view>

#include "base/catalogue_table.h"

// A name as the directory readers store it: the text's first 16 bytes, filled up with
// spaces.
inline EntryName nameOf(std::string_view text) {
  EntryName name;
  name.fill(' ');
  for (std::size_t k = 0; k < text.size() && k < name.size(); ++k) name[k] = static_cast<Byte>(text[k]);
  return name;
}
