#include "catalogue/one_archive.h"

#include "archive/ark.h"
#include "archive/block_stream.h"
#include "archive/directory.h"
#include "archive/lnx.h"
#include "catalogue/entries.h"
#include "catalogue/data_pass.h"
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

}  // namespace

int catalogueArchive(BlockStream& archive, ListingFile& listing, const CatalogueRequest& request) {
  Catalogue catalogue = readDirectory(archive, request.kind);
  const EntryOrder songsByName =
      runDataPass(catalogue, request.format, archive, request.countdown, request.dosEntryLimit);
  closeBlockStream(archive);

  const EntryOrder keptByName = compactCatalogue(catalogue, songsByName);
  if (request.countdown) clearCountdown(*request.countdown);
  sortCatalogue(catalogue, keptByName);
  writeListing(catalogue, request.format, listing);
  closeListing(listing);
  return catalogue.entryCount;
}
