#include "catalogue/data_pass.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "archive/block_stream.h"
#include "catalogue/catalogue.h"
#include "catalogue/song_text.h"
#include "base/ends.h"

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
  Bytes data(MAX_BYTES);
  for (int i = 1; i <= n; ++i) {
    CatalogueEntry& entry = catalogue.entries[static_cast<std::size_t>(i - 1)];
    const bool song = isSongName(entry.name);
    // Every entry's blocks are read, song or not: the next entry's data follows them. Only
    // a song's data in the Long format is looked at; any other is read past, not kept.
    std::size_t length = 0;
    if (song && format == ListingFormat::Long)
      length = readBlocksInto(stream, data.data(), entry.blocks);
    else
      skipBlocks(stream, entry.blocks);
    if (!song) continue;

    showCountdown(console, static_cast<std::int16_t>(n - i));
    if (format == ListingFormat::Long) {
      const std::int16_t cut = cutLength(entry);
      if (cut < 0) raiseFailure(Failure::OUT_OF_RANGE);
      length = std::min(length, static_cast<std::size_t>(cut));
      catalogue.texts[static_cast<std::size_t>(i - 1)] = extractSongText(std::span<const Byte>(data.data(), length));
    }
  }
  // The marks look at names only, and nothing reads them before the pass is over: one
  // scan for all songs gives each song the flags its own scan would.
  markAllCompanions(catalogue);
}
