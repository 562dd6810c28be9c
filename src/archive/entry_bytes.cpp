/*
 * Gets an entry's bytes from the kind's own reader or, where it has none, from the stream's next
 * blocks, which may be read only on demand.
 */
#include "archive/entry_bytes.h"

#include <algorithm>

namespace {

std::span<const Byte> haveFromStream(void* stream, std::span<const Byte> bytes, std::size_t from, std::size_t n) {
  return haveBytes(*static_cast<BlockStream*>(stream), bytes, from, n);
}

}  // namespace

void planEntries(const EntryData& reached, BlockStream& stream, std::span<const PlannedRun> plan) {
  if (std::holds_alternative<BlocksInTurn>(reached)) planRuns(stream, plan);
}

EntryBytes lookIntoEntry(const EntryData& reached, BlockStream& stream, std::size_t index, CatalogueEntry& entry) {
  if (const EntryReader* reader = std::get_if<EntryReader>(&reached))
    return reader->lookInto(reader->state, stream, index, entry);
  // Takes the stream's next blocks, so each earlier entry must already have been looked into or
  // passed over.
  return entryBytesOfRun(stream, lookIntoBlocks(stream, entry.blocks));
}

EntryBytes entryBytesOfRun(BlockStream& stream, std::span<const Byte> run) {
  if (!readInPart(stream, run)) return {.bytes = run};
  // The result keeps the stream's address for later reads, so the stream must outlive it.
  return {.bytes = run, .have = haveFromStream, .source = &stream};
}
