// The record of the listings a run of many has put in place, shared by the threads that
// put them: on a folder that ignores case, A.LL and a.LL are one file, and a later listing
// would silently replace an earlier one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// One file the run put in place, by device and inode, with the number of its owner (a
// job); SIZE_MAX once it was taken back.
struct PlacedFile {
  dev_t device = 0;
  ino_t inode = 0;
  std::size_t owner = SIZE_MAX;
  bool used = false;
};

// `files` and `used` are read and written only under `lock`. A put holds the lock of its
// name's stripe from the look at a standing name to the note of what it put there
// (holdNameIn), so that no other listing takes that name in between.
struct PlacedListings {
  std::mutex lock;
  // A table of open addressing, a power of two long and never more than half full, whose
  // room is taken before the jobs start (reservePlacedListings). A map's node for each
  // listing, taken on a worker's heap after that job's buffers, kept the heap from giving
  // the buffers back: a run over 2,000 archives grew by 18 MiB.
  std::vector<PlacedFile> files;
  std::size_t used = 0;
  std::array<std::mutex, 64> stripes;
};

// Room for `listings` files, so that noting them takes no memory.
void reservePlacedListings(PlacedListings& placed, std::size_t listings);
// The owner of the file, when the run put it in place.
std::optional<std::size_t> placedOwnerOf(PlacedListings& placed, dev_t device, ino_t inode);
// Notes the file as put in place by `owner`; may throw std::bad_alloc where no room was
// reserved.
void notePlaced(PlacedListings& placed, dev_t device, ino_t inode, std::size_t owner);
// The file is no listing of the run any more (its name was taken back).
void forgetPlaced(PlacedListings& placed, dev_t device, ino_t inode);

// The lock a put of `entry` into the folder holds. Where the folder's file system tells
// names apart byte by byte (namesAreExactIn), two names are two files, and the lock is
// the name's own stripe; elsewhere (vfat, a network share, FUSE: anything not known) the
// folder's, since any two of its names might be one file. The name's stripe is the fast
// way: with the folder's, a folder of a hundred archives puts their listings one rename
// at a time, and the bench's 2,000 archives in 20 folders took 2.8 times their floor
// rather than 1.15. Either way a put sees every listing put before it under its name
// (PlacedListings.OnlyAFolderThatTellsNamesApartHasExactNames tells which way a folder
// takes; CommandLineReports.NoListingReplacesAnotherOnAFolderThatIgnoresCase holds the
// folder's way on vfat).
std::unique_lock<std::mutex> holdNameIn(PlacedListings& placed, int folderFd, const std::string& entry);

// Whether two different names in the folder are always two different files: a file system
// that compares names byte for byte (ext4, btrfs, f2fs, tmpfs), in a folder not marked to
// ignore case. False where it cannot be told.
bool namesAreExactIn(int folderFd);
