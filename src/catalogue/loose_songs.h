// A folder of loose songs catalogued as an archive is: each song file of the folder an
// entry, with the block count and last-block value that a 1541 disk or an LNX writer
// stores for the same file, and its text taken as it would be from such an archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/block_stream.h"
#include "archive/entry_bytes.h"
#include "base/catalogue_table.h"

struct LooseSong {
  std::string file;  // the host's name of the song's file in the folder
  std::uint64_t size = 0;
};

// One folder while it is catalogued; nothing outlives the call that catalogues it.
struct SongFolder {
  std::string path;  // the folder as the walk named it, for the messages
  int fd = -1;       // the folder, open from its reading to the end of its songs' texts
  // Entry i of the catalogue read from the folder is songs[i].
  std::vector<LooseSong> songs;
  // The song a failure of the folder names: the one whose status or text was being
  // taken; SIZE_MAX for none (a failure of the folder itself). openErr is the errno of a
  // refused open or status, for the message in the system's words; 0 for any other
  // failure.
  std::size_t failing = SIZE_MAX;
  int openErr = 0;
  // The songs whose text was not looked for past the limit of a byte string.
  std::vector<std::size_t> cutShort;
  // The song file looked into last, open until the next one is or the folder is closed.
  BlockStream song;
};

// The most bytes of a song file that its text is looked for in: the most blocks a run of
// the archive holds.
std::uint64_t looseSongLimit();

// Whether a host's file name is a song's: it ends in ".mus", in any case.
bool isLooseSongName(const std::string& name);

// Reads the songs of `folder` (open in folder.fd) from the names of its regular files,
// as the walk of the folder found them, into a new catalogue: one status call a song, no
// song read. The entries come in the order of the names as `utf8` or code page 437
// shows them (their listing's order, as an archive's songs come in the order of their
// names), each with the companion marks of the names that are its base name, in any
// case, followed by ".str", ".wds" or ".pic" in any case. A folder of more songs than a
// catalogue holds fails with 9; a song whose status is refused, or one so long that its
// block count passes 16 bits, fails the folder (5) and is named in folder.failing.
Catalogue readSongFolder(SongFolder& folder, const std::vector<std::string>& names, bool utf8);

// The folder's reader for the data pass: song k's bytes from its own file, cut one short
// of the file's length as the pass cuts an archive's song (an empty file has none), and
// of those only what the text needs read. A file longer than a run holds is looked into
// as far as a run holds, and added to folder.cutShort. A refused open or read fails the
// folder and names the song. Valid while the folder is.
EntryReader looseSongReader(SongFolder& folder);
// Closes the song file and the folder; a second close does nothing.
void closeSongFolder(SongFolder& folder);

// The path of the song that a failure of the folder names, or the folder's own.
std::string failingPath(const SongFolder& folder);
