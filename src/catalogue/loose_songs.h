// A folder of loose songs catalogued as an archive is: each song file of the folder an
// entry, with the block count and last-block value that a 1541 disk or an LNX writer
// stores for the same file, and its text taken as it would be from such an archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/song_folder.h"
#include "base/catalogue_table.h"

// Reads the songs of `folder` (open in folder.fd) from the names of its regular files,
// as the walk of the folder found them, into a new catalogue: one status call a song, no
// song read. The entries come in the order of the names as `utf8` or code page 437
// shows them (their listing's order, as an archive's songs come in the order of their
// names), each with the companion marks of the names that are its base name, in any
// case, followed by ".str", ".wds" or ".pic" in any case. A folder of more songs than a
// catalogue holds fails with 9; a song whose status is refused, or one so long that its
// block count passes 16 bits, fails the folder (5) and is named in folder.failing.
Catalogue readSongFolder(SongFolder& folder, const std::vector<std::string>& names, bool utf8);

// The folder kind's reader (its row in the table of kinds) for this folder, which stays
// valid while the folder is.
EntryReader looseSongReader(SongFolder& folder);
