#include <cstddef>
#include <new>

#include "archive/block_stream.h"
#include "catalogue/catalogue.h"
#include "catalogue/song_text.h"
#include "run/ends.h"

namespace {

// The bytes a song's data is cut to in the Long format: the directory's count of whole
// blocks and its value for the last one, in 16-bit arithmetic as the directory has them.
std::int16_t cutLength(const CatalogueEntry& entry) {
  return wrap16(static_cast<std::int32_t>(entry.blocks) * BLOCK_SIZE + entry.lastBlockBytes - 256);
}

}  // namespace

void runDataPass(Catalogue& catalogue, ListingFormat format, BlockStream& stream, Console& console) {
  const std::int16_t n = catalogue.entryCount;
  // One buffer serves every entry in turn: only one entry's data is ever held, and the
  // pass makes no allocation of its own after this one.
  Bytes data;
  try {
    data.reserve(MAX_BYTES);
  } catch (const std::bad_alloc&) {
    raiseFailure(14);
  }
  for (int i = 1; i <= n; ++i) {
    CatalogueEntry& entry = catalogue.entries[static_cast<std::size_t>(i - 1)];
    data.clear();
    // Every entry's blocks are read, song or not: the next entry's data follows them.
    for (int b = 1; b <= entry.blocks; ++b) appendBlock(stream, data);
    if (!isSongName(entry.name)) continue;

    showCountdown(console, static_cast<std::int16_t>(n - i));
    if (format == ListingFormat::Long) {
      const std::int16_t length = cutLength(entry);
      if (length < 0) raiseFailure(5);
      if (data.size() > static_cast<std::size_t>(length)) data.resize(static_cast<std::size_t>(length));
      catalogue.texts[static_cast<std::size_t>(i - 1)] = extractSongText(data);
    }
    markCompanions(catalogue, i);
  }
}
