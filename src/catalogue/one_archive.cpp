#include "catalogue/one_archive.h"

#include "archive/ark.h"
#include "archive/block_stream.h"
#include "archive/directory.h"
#include "archive/lnx.h"
#include "catalogue/entries.h"
#include "catalogue/data_pass.h"
#include "catalogue/loose_songs.h"
#include "catalogue/ordering.h"
#include "listing/writer.h"

namespace {

// The archive's directory read into a new catalogue.
Catalogue readDirectory(BlockStream& archive, ArchiveKind kind) {
  DirectoryBuffer buffer;
  startDirectory(archive, buffer);
  const bool lnx = kind == ArchiveKind::LNX;
  const DirectoryHeader header = lnx ? readLnxHeader(buffer) : readArkHeader(buffer);
  appendDirectoryBlocks(archive, buffer, header.directoryBlocks);
  Catalogue catalogue = createCatalogue(header.entryCount);
  for (CatalogueEntry& entry : catalogue.entries) {
    if (lnx)
      readLnxEntry(buffer, entry);
    else
      readArkEntry(buffer, entry);
  }
  return catalogue;
}

// After the data pass, for every kind: the songs kept in name order and the listing
// written and closed.
int writeCatalogue(Catalogue& catalogue, const EntryOrder& songsByName, ListingFile& listing,
                   const CatalogueRequest& request) {
  const EntryOrder keptByName = compactCatalogue(catalogue, songsByName);
  if (request.countdown) clearCountdown(*request.countdown);
  sortCatalogue(catalogue, keptByName);
  writeListing(catalogue, request.format, listing);
  closeListing(listing);
  return catalogue.entryCount;
}

}  // namespace

int catalogueArchive(BlockStream& archive, ListingFile& listing, const CatalogueRequest& request) {
  Catalogue catalogue = readDirectory(archive, request.kind);
  const EntryOrder songsByName = runDataPass(catalogue, request.format, archive, request.countdown,
                                             request.dosEntryLimit, BlocksInTurn{}, request.digests);
  closeBlockStream(archive);
  return writeCatalogue(catalogue, songsByName, listing, request);
}

int catalogueSongFolder(SongFolder& folder, const std::vector<std::string>& names, ListingFile& listing,
                        const CatalogueRequest& request) {
  Catalogue catalogue = readSongFolder(folder, names, listing.utf8);
  BlockStream none;  // the songs are files of their own, which the folder's reader opens
  const EntryOrder songsByName = runDataPass(catalogue, request.format, none, request.countdown,
                                             request.dosEntryLimit, looseSongReader(folder), request.digests);
  closeBlockStream(folder.song);
  folder.failing = SIZE_MAX;  // from here on a failure is the listing's
  return writeCatalogue(catalogue, songsByName, listing, request);
}
