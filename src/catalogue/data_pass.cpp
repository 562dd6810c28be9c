#include "catalogue/data_pass.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/block_stream.h"
#include "catalogue/catalogue.h"
#include "catalogue/song_text.h"
#include "base/ends.h"

namespace {

// How far the cut falls short of the entry's blocks and its last-block value added up.
// That value is one more than the bytes used in the last block, so the sum is the file's
// length plus 255; the cut keeps one byte less than the file's length.
constexpr std::int32_t CUT_SHORT_OF_BLOCKS = 256;

// The bytes a song's data is cut to in the Long format, in 16-bit arithmetic as the
// directory has its values.
std::int16_t cutLength(const CatalogueEntry& entry) {
  return wrap16(static_cast<std::int32_t>(entry.blocks) * BLOCK_SIZE + entry.lastBlockBytes - CUT_SHORT_OF_BLOCKS);
}

// Whether an entry's data is read straight to where it is looked at: a song's in the Long
// format, when it is long.
bool readsDirect(const CatalogueEntry& entry, ListingFormat format) {
  return format == ListingFormat::Long && runBytes(entry.blocks) >= DIRECT_READ && isSongName(entry.name);
}

// The bytes of the entries from `from` on that come before the next one read straight to
// its place (or before the archive's end).
std::uint64_t bytesBeforeDirect(const Catalogue& catalogue, ListingFormat format, std::size_t from, std::size_t n) {
  std::uint64_t bytes = 0;
  for (std::size_t k = from; k < n && !readsDirect(catalogue.entries[k], format); ++k)
    bytes += runBytes(catalogue.entries[k].blocks);
  return bytes;
}

}  // namespace

EntryOrder runDataPass(Catalogue& catalogue, ListingFormat format, BlockStream& stream, Console& console) {
  const std::size_t n = static_cast<std::size_t>(std::max<std::int16_t>(catalogue.entryCount, 0));
  // A long song's data is wanted in one piece: the read-ahead is kept from reading into
  // it, so that it is read straight to its place rather than partly copied out of the
  // read-ahead. Short data is best had from the read-ahead.
  if (format == ListingFormat::Long) limitReadAhead(stream, bytesBeforeDirect(catalogue, format, 0, n));
  for (std::size_t i = 0; i < n; ++i) {
    CatalogueEntry& entry = catalogue.entries[i];
    const bool song = isSongName(entry.name);
    if (song && readsDirect(entry, format))
      limitReadAhead(stream, runBytes(entry.blocks) + bytesBeforeDirect(catalogue, format, i + 1, n));
    // Every entry's blocks are read, song or not: the next entry's data follows them. Only
    // a song's data in the Long format is looked at, where the stream holds it; any other
    // is read past. One entry's data is held at a time.
    std::span<const Byte> data;
    if (song && format == ListingFormat::Long)
      data = takeBlocks(stream, entry.blocks);
    else
      skipBlocks(stream, entry.blocks);
    if (!song) continue;

    showCountdown(console, static_cast<std::int16_t>(n - 1 - i));  // the entries after this one
    if (format == ListingFormat::Long) {
      const std::int16_t cut = cutLength(entry);
      if (cut < 0) raiseFailure(Failure::OUT_OF_RANGE);
      catalogue.texts.push_back(extractSongText(data.first(std::min(data.size(), static_cast<std::size_t>(cut)))));
    }
  }
  // The marks look at names only, and nothing reads them before the pass is over: one
  // scan for all songs gives each song the flags its own scan would.
  return markAllCompanions(catalogue);
}
