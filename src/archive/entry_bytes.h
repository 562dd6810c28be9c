// How the data pass reaches each entry's bytes: the seam between the catalogue's one pass
// over the entries, in directory order, and the archive's kind, which alone knows where
// an entry's data lies. In an LNX or ARK archive each entry's blocks follow the previous
// one's in the stream; a kind whose files lie where its directory says (a disk image's
// chains of sectors, 254 bytes of data each, one block) hands each entry's bytes over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "archive/block_stream.h"
#include "base/basics.h"
#include "base/catalogue_table.h"

// An entry's bytes as the data pass looks into them. All of `bytes` is had when `have` is
// null; else only the parts asked for through haveEntryBytes are sure to have been read,
// as a long run of a regular file is read only where it is looked at.
struct EntryBytes {
  std::span<const Byte> bytes;
  // Reads `from` to `from + n` of `bytes` (within them) where `source` does not have
  // them yet, and gives them back.
  std::span<const Byte> (*have)(void* source, std::span<const Byte> bytes, std::size_t from, std::size_t n) = nullptr;
  void* source = nullptr;
};

// Bytes `from` to `from + n` of the entry, as far as it reaches, read first where they are
// not had yet.
inline std::span<const Byte> haveEntryBytes(const EntryBytes& entry, std::size_t from, std::size_t n) {
  if (entry.have) return entry.have(entry.source, entry.bytes, from, n);
  const std::size_t size = entry.bytes.size();
  if (from >= size) return {};
  return entry.bytes.subspan(from, std::min(n, size - from));
}
// The entry's first n bytes (all of them when it has fewer), read as the entry is.
inline EntryBytes firstEntryBytes(EntryBytes entry, std::size_t n) {
  if (n < entry.bytes.size()) entry.bytes = entry.bytes.first(n);
  return entry;
}

// LNX and ARK: the entries' blocks come next in the stream, each entry's right behind the
// previous one's, the first entry's behind the directory.
struct BlocksInTurn {};

// A kind whose entries lie where its directory says: its reader, which its directory
// reader makes for this one archive and which lives no longer than the run over it, hands
// each entry's bytes over. The data pass asks for no entry it does not look into, and
// asks in directory order.
struct EntryReader {
  void* state = nullptr;  // the kind's own
  // The bytes of entry `index` (directory order, from 0), which has entry.blocks blocks as
  // the directory says: as many as fit in one byte string (none for a count below 1), then
  // failure 5 in place of the first that does not fit, as lookIntoBlocks has them. The
  // bytes stay valid until the reader's next call; a refused read fails as the stream's.
  // A kind whose directory does not give the last block's value (a disk image: a file's
  // last sector holds it) sets it in the entry here, before the pass cuts by it.
  EntryBytes (*lookInto)(void* state, BlockStream& stream, std::size_t index, CatalogueEntry& entry) = nullptr;
  // The kind's songs are files of their own (a folder of loose songs): each is handed over
  // cut as the kind cuts it, to no more than a byte string holds, so that the pass takes
  // the bytes as they are, and no block count is held to that limit.
  bool cutsSongs = false;
  // For a kind that hands its songs over cut: the length and SHA-256 of entry `index`'s
  // whole file, asked for right after its bytes. Null where the bytes handed over are the
  // whole file, as long as the directory says.
  SongFileDigest (*digest)(void* state, std::size_t index) = nullptr;
};

// How an archive's entries are reached: named by the kind's directory reader.
using EntryData = std::variant<BlocksInTurn, EntryReader>;

inline bool songsCutByKind(const EntryData& reached) {
  const EntryReader* reader = std::get_if<EntryReader>(&reached);
  return reader && reader->cutsSongs;
}
// A run just looked into in the stream, as the entry's bytes: read in part where the
// stream reads it so.
EntryBytes entryBytesOfRun(BlockStream& stream, std::span<const Byte> run);

// The data pass's calls, one per entry in directory order. Entries in turn are planned
// (planRuns), looked into (lookIntoBlocks) and passed over (skipBlocks) in the stream;
// a kind's reader is asked for the entries looked into, and the others cost nothing.
void planEntries(const EntryData& reached, BlockStream& stream, std::span<const PlannedRun> plan);
EntryBytes lookIntoEntry(const EntryData& reached, BlockStream& stream, std::size_t index, CatalogueEntry& entry);
inline void passOverEntry(const EntryData& reached, BlockStream& stream, int blocks) {
  if (std::holds_alternative<BlocksInTurn>(reached)) skipBlocks(stream, blocks);
}
