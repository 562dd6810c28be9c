#include "catalogue/one_archive.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "archive/block_stream.h"
#include "archive/directory.h"
#include "archive/kinds.h"
#include "catalogue/entries.h"
#include "catalogue/data_pass.h"
#include "catalogue/loose_songs.h"
#include "catalogue/ordering.h"
#include "listing/shown_name.h"
#include "listing/writer.h"

namespace {

// The archive's directory read into a new catalogue by its kind's reader. A kind whose
// directory lies where its layout puts it reads it itself, and names in `reached` the state
// its entries' reader has for this archive, which `held` keeps until the catalogue ends.
Catalogue readDirectory(BlockStream& archive, const KindRow& kind, const CatalogueRequest& request,
                        EntryData& reached, std::shared_ptr<void>& held) {
  const DirectoryReader& reader = kind.directory;
  reached = kind.data;
  if (reader.readPlaced) {
    std::vector<CatalogueEntry> entries;
    void* const state = reader.readPlaced(archive, entries, held, request.warnings);
    if (EntryReader* entryReader = std::get_if<EntryReader>(&reached)) entryReader->state = state;
    // More entries than a catalogue holds fail as an announced count would (9).
    Catalogue catalogue =
        createCatalogue(static_cast<std::int16_t>(std::min<std::size_t>(entries.size(), MAX_ENTRIES + 1)));
    std::copy(entries.begin(), entries.end(), catalogue.entries.begin());
    return catalogue;
  }
  DirectoryBuffer buffer;
  startDirectory(archive, buffer);
  const DirectoryHeader header = reader.readHeader(buffer);
  appendDirectoryBlocks(archive, buffer, header.directoryBlocks);
  Catalogue catalogue = createCatalogue(header.entryCount);
  reader.readEntries(buffer, catalogue.entries);
  return catalogue;
}

// What the data pass gathers: what the listing's style asks for in its layout.
Gathering gatheringOf(const CatalogueRequest& request) { return listingGathering(request.style, request.layout); }

// After the data pass, for every kind: the songs kept in name order and the listing
// written and closed.
int writeCatalogue(Catalogue& catalogue, const EntryOrder& songsByName, ListingFile& listing,
                   const CatalogueRequest& request, const ListingSource& source) {
  const EntryOrder keptByName = compactCatalogue(catalogue, songsByName);
  if (request.countdown) clearCountdown(*request.countdown);
  sortCatalogue(catalogue, keptByName);
  writeListing(catalogue, request.layout, request.style, source, listing);
  closeListing(listing);
  return catalogue.entryCount;
}

// 3,412: a count as a warning shows it, its thousands marked.
std::string countedBytes(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// An archive that ends before the data its directory announces still gives its listing,
// from the zeros that stand for the missing bytes; the texts there may be missing, which
// the user is told. The entries' data follows the directory, block after block; the last
// entry's ends where its last block's value says.
void warnOfTruncation(const BlockStream& archive, std::uint64_t dataStart, const Catalogue& catalogue,
                      std::vector<std::string>& warnings) {
  if (catalogue.entryCount < 1) return;
  std::uint64_t dataEnd = dataStart;
  for (std::size_t k = 0; k < static_cast<std::size_t>(catalogue.entryCount); ++k)
    dataEnd += static_cast<std::uint64_t>(std::max<int>(catalogue.entries[k].blocks, 0)) * BLOCK_SIZE;
  const CatalogueEntry& last = catalogue.entries[static_cast<std::size_t>(catalogue.entryCount - 1)];
  if (last.blocks > 0) {
    const std::uint64_t used = static_cast<std::uint64_t>(std::clamp<int>(last.lastBlockBytes - 1, 0, BLOCK_SIZE));
    dataEnd -= std::min<std::uint64_t>(dataEnd, BLOCK_SIZE - used);
  }
  const std::uint64_t missing = bytesMissingBefore(archive, dataEnd);
  if (missing > 0)
    warnings.push_back("the file ends " + countedBytes(missing) +
                       " bytes before its last entry's data; texts may be missing");
}

// A converter that packs files named in capitals on the PC writes their names in shifted
// PETSCII (AXELF.MUS as 0xC1 0xD8 ...), which can never be a song's name: meant as songs,
// they are not listed as such, and the user is told once.
// Whether a name would be a song's once unshifted. The shift changes only the bytes 0xC1
// to 0xDA, none of them a space, so the name keeps its length; and it ends in ".MUS" once
// unshifted, and does not now, only when it ends in a dot and M, U and S, one of them at
// least shifted. Asked of every entry of every archive: its suffix alone is looked at.
bool isShiftedSongName(const EntryName& name) {
  const std::size_t length = trimmedLength(name);
  if (length < 4 || name[length - 4] != '.') return false;
  bool shifted = false;
  for (std::size_t k = 0; k < 3; ++k) {
    const Byte b = name[length - 3 + k];
    const Byte letter = static_cast<Byte>("MUS"[k]);
    if (b == letter + 0x80)
      shifted = true;
    else if (b != letter)
      return false;
  }
  return shifted;
}

void warnOfShiftedNames(const Catalogue& catalogue, std::vector<std::string>& warnings) {
  std::size_t shifted = 0;
  std::string first;
  for (std::size_t k = 0; k < static_cast<std::size_t>(std::max<std::int16_t>(catalogue.entryCount, 0)); ++k) {
    const EntryName& name = catalogue.entries[k].name;
    if (!isShiftedSongName(name) || shifted++ > 0) continue;
    EntryName plain = name;
    for (Byte& b : plain)
      if (b >= 0xC1 && b <= 0xDA) b = static_cast<Byte>(b - 0x80);
    first.assign(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(trimmedLength(plain)));
  }
  if (shifted == 0) return;
  warnings.push_back(std::string(shifted == 1 ? "a name is" : countedBytes(shifted) + " names are") +
                     " in shifted PETSCII, as \"" + first +
                     "\": " + (shifted == 1 ? "it is not listed as a song" : "they are not listed as songs"));
}

}  // namespace

int catalogueArchive(BlockStream& archive, ListingFile& listing, const CatalogueRequest& request) {
  EntryData reached;
  std::shared_ptr<void> held;  // the state a kind's reader made for this archive
  Catalogue catalogue = readDirectory(archive, kindRow(request.kind), request, reached, held);
  const std::uint64_t dataStart = streamPosition(archive);
  const EntryOrder songsByName =
      runDataPass(catalogue, gatheringOf(request), archive, request.countdown, request.dosEntryLimit, reached);
  // What a kind that reads its own directory finds amiss, it tells itself.
  if (request.warnings && !kindRow(request.kind).directory.readPlaced) {
    warnOfTruncation(archive, dataStart, catalogue, *request.warnings);
    warnOfShiftedNames(catalogue, *request.warnings);
  }
  closeBlockStream(archive);
  return writeCatalogue(catalogue, songsByName, listing, request,
                        {.path = request.path, .kind = kindRow(request.kind).name});
}

int catalogueSongFolder(SongFolder& folder, const std::vector<std::string>& names, ListingFile& listing,
                        const CatalogueRequest& request) {
  const ListingStyleRow& style = listingStyleRow(request.style);
  Catalogue catalogue = readSongFolder(folder, names, style.utf8);
  BlockStream none;  // the songs are files of their own, which the folder's reader opens
  const EntryOrder songsByName = runDataPass(catalogue, gatheringOf(request), none, request.countdown,
                                             request.dosEntryLimit, looseSongReader(folder));
  closeBlockStream(folder.song);
  folder.failing = SIZE_MAX;  // from here on a failure is the listing's
  // The index names each song's whole host file. Every loose song is kept, in the
  // folder's order: entry k is folder.songs[k].
  std::vector<Bytes> files;
  if (style.oneStream)
    for (const LooseSong& song : folder.songs)
      files.push_back(shownName(std::span(reinterpret_cast<const Byte*>(song.file.data()), song.file.size()), true));
  return writeCatalogue(catalogue, songsByName, listing, request,
                        {.path = request.path, .kind = kindRow(ArchiveKind::FOLDER).name, .files = files});
}
