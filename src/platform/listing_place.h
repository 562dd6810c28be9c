// Where a listing is written and how it takes its name.
//
// A listing is written into a new file of its folder and takes the listing's name only at
// its end, in one step: until then the name keeps what it held, and afterwards it holds
// exactly what was written. The new file has no name at all where the file system allows
// (O_TMPFILE), and gets a temporary name only for the moment of its rename, with the
// signals held; elsewhere it has a temporary name from the start, noted in the table of
// temporaries so that a fatal signal removes it. What an ending can fail at leaves no
// temporary behind. A program of more than one thread arms the fatal signals itself
// (armFatalSignals), since a signal may arrive on a thread that does not hold them.
#pragma once

#include <span>
#include <string>

#include "base/basics.h"
#include "platform/files.h"
#include "platform/placed_listings.h"

// What the descriptor of a listing is, and so what its end does.
enum class PlaceState {
  // The descriptor is the listing itself (a device, a file a test opened, a place that has
  // ended): nothing is put anywhere.
  Itself,
  // The old listing itself, written in place: emptied at the first write, then Itself.
  OldToEmpty,
  // A new file without a name, to replace what stands under the listing's name.
  Nameless,
  // The same where nothing stood under the name when the listing was opened: it may take
  // the name in one link.
  NamelessWhereNoneStood,
  // A new file under its temporary name (temporaryName, noted in the slot temporary).
  Named,
};

// Where the listing goes at its end. One made by default stands for a descriptor that is
// the listing itself.
struct ListingPlace {
  PlaceState state = PlaceState::Itself;
  int folderFd = -1;          // the listing's folder, held until the end by a new file
  std::string entry;          // the listing's name in that folder
  int temporary = -1;         // the slot in the table of temporaries, while one is held
  std::string temporaryName;  // the new file's temporary name, while it is Named
  PlacedListings* placed = nullptr;  // the run's record, when it keeps one
  std::size_t owner = 0;             // this listing's number in it
};

struct OpenedListing {
  int fd = -1;
  ListingPlace place;
};

struct ListingOpening {
  // The open archive: never written through, also when it stands under the listing's name.
  int archiveFd = -1;
  // Where the folder takes no new file (no write permission) but the old listing can be
  // written, write that regular file of one link in place, emptied at its first write;
  // false refuses with the failure of the new file instead.
  bool inPlaceFallback = true;
  // Where given, a name that holds a file of this record is never replaced: the listing
  // fails with the failure of its open, placedBy naming the record's owner; a listing put
  // in place is noted in it under `owner`.
  PlacedListings* placed = nullptr;
  std::size_t owner = 0;
};

// Opens a new listing for the entry (a host name, taken as it is) in a folder: given by a
// descriptor, which the listing does not take over, or by a path. The new file gets the
// mode of a regular file that it replaces, and its owner and group where the process may
// set them; a symlink or nothing of that name passes nothing (0666 less the umask). A
// symlink, a file of other hard links or the archive under that name is never written
// through; a character device of that name (the null device, a terminal) is written
// itself. Refusals raise the open failures of the listing role (75, 67, 70, 76, 64, ...),
// after which nothing has changed.
OpenedListing openListingIn(int folderFd, const std::string& entry, const ListingOpening& how = {},
                            const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());
OpenedListing openListingIn(const std::string& folder, const std::string& entry, const ListingOpening& how = {},
                            const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());
// The dialogue's listing: resolves the DOS name (see resolveDosName), then opens it as
// openListingIn does, with the in-place fallback.
OpenedListing openListing(std::span<const Byte> dosName, int archiveFd = -1, const std::string& baseDir = ".",
                          const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());

// Before each write of the listing's bytes: the first one empties an old listing that is
// written in place. Raises as a write would.
void emptyOldListing(ListingPlace& place, int fd, const char* file = __builtin_FILE(),
                     unsigned line = __builtin_LINE());

// The three ends of a listing. Each closes fd and lets go of the folder; a place that has
// ended is one made by default.
// The normal end: the new file, closed, takes the listing's name in one step (a nameless
// one is first linked under a temporary name). A failure (of the close, of the link, of
// the rename onto a folder that has taken the name meanwhile) raises as a write would,
// with the old listing as it was and no temporary left.
void putListingInPlace(ListingPlace& place, int fd, const char* file = __builtin_FILE(),
                       unsigned line = __builtin_LINE());
// The end after another failure, for the dialogue: what was written still goes in place
// as putListingInPlace puts it, and a fault is not reported.
void putListingInPlaceQuietly(ListingPlace& place, int fd);
// The end that drops the new file: the old listing keeps every byte and no temporary
// stays. A listing written in place keeps what it got.
void discardListing(ListingPlace& place, int fd);
