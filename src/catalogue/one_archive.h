// The catalogue of one archive, the one call that both front ends make: the directory,
// the data pass, the ordering, and the listing written and closed. It keeps nothing
// between calls, so that archives can be catalogued side by side on threads; a failure
// ends the call for that archive only, by a thrown value.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "archive/kinds.h"
#include "base/basics.h"
#include "listing/writer.h"

struct BlockStream;
struct Console;
struct SongFolder;

struct CatalogueRequest {
  ArchiveKind kind = ArchiveKind::LNX;
  ListingLayout layout = ListingLayout::Short;
  // How the listing is written; it decides, with the layout, what the data pass gathers.
  ListingStyle style = ListingStyle::Dos;
  // The DOS program held every entry's data in one byte string, so that any entry of more
  // than 129 blocks failed with 5. The dialogue keeps that; without it an entry that is
  // no song may have any number of blocks, since its data is only read past.
  bool dosEntryLimit = true;
  // Where the count-down goes: the dialogue's console, or none.
  Console* countdown = nullptr;
  // Where the lines go that tell of damage that does not end the archive (a disk image's),
  // or none.
  std::vector<std::string>* warnings = nullptr;
  // What the archive is named by where the listing says so (the index): its path as the
  // walk found it, host bytes.
  std::span<const Byte> path{};
};

// Catalogues the archive from its first block on and writes its listing; the archive is
// closed once its data is read, the listing closed once written. Returns the number of
// songs listed. Raises the failures of the directory readers, the data pass and the
// listing's writes, and stops with "Error in file" for an LNX archive without its
// lead-in; the caller ends the two files after such an end.
int catalogueArchive(BlockStream& archive, ListingFile& listing, const CatalogueRequest& request);

// Catalogues the loose songs of a folder (open in folder.fd; `names` are its regular
// files as the walk found them) and writes their listing, as catalogueArchive does an
// archive's. The request's kind is no matter (a folder's row has no directory reader). Raises as catalogueArchive does, and
// names in `folder` the song that failed; the songs whose texts were cut short of their
// file are in folder.cutShort.
int catalogueSongFolder(SongFolder& folder, const std::vector<std::string>& names, ListingFile& listing,
                        const CatalogueRequest& request);
