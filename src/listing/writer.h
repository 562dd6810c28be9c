// The table of styles that write a listing's lines.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/basics.h"
#include "base/catalogue_table.h"
#include "listing/listing_file.h"

constexpr int TEXT_INDENT = 40;

// How a listing's bytes are written: the characters' encoding and the line ends, and for
// a style of its own the shape of the whole listing. The layout (Short or Long) is the
// same in every style that lays out lines.
enum class ListingStyle : std::uint8_t {
  Dos,        // code page 437 and CR LF, as the DOS program wrote them
  Utf8,       // each character in UTF-8, the control bytes' glyphs included, and LF, for Linux
  JsonLines,  // the index: a JSON object a song (listing/index_records)
  Csv,        // the index: a CSV record a song, behind one header row
};

// One style: a row of LISTING_STYLES, at the style's place.
struct ListingStyleRow {
  ListingStyle style;
  // What the data pass must gather for a listing of this style in the layout.
  Gathering (*gathering)(ListingLayout layout);
  // Writes the whole listing of the catalogue, its songs in the catalogue's order.
  void (*write)(const Catalogue& catalogue, ListingLayout layout, const ListingSource& source, ListingFile& file);
  // A host's names are shown in UTF-8, else in code page 437.
  bool utf8;
  // The listings of a whole run are one stream on standard output, never a file of their
  // own, and the stream starts with `header` once.
  bool oneStream;
  std::string_view header;
};
const ListingStyleRow& listingStyleRow(ListingStyle style);

inline Gathering listingGathering(ListingStyle style, ListingLayout layout) {
  return listingStyleRow(style).gathering(layout);
}
inline void writeListing(const Catalogue& catalogue, ListingLayout layout, ListingStyle style,
                         const ListingSource& source, ListingFile& file) {
  listingStyleRow(style).write(catalogue, layout, source, file);
}
// The same with nothing said of the source, as the styles that lay out lines need.
inline void writeListing(const Catalogue& catalogue, ListingLayout layout, ListingStyle style, ListingFile& file) {
  writeListing(catalogue, layout, style, ListingSource{.path = {}, .kind = {}}, file);
}
