#include "catalogue/one_archive.h"

#include <algorithm>
#include <memory>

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

}  // namespace

int catalogueArchive(BlockStream& archive, ListingFile& listing, const CatalogueRequest& request) {
  EntryData reached;
  std::shared_ptr<void> held;  // the state a kind's reader made for this archive
  Catalogue catalogue = readDirectory(archive, kindRow(request.kind), request, reached, held);
  const EntryOrder songsByName =
      runDataPass(catalogue, gatheringOf(request), archive, request.countdown, request.dosEntryLimit, reached);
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
