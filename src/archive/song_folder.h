// A folder of loose songs as the archive room reaches it: the folder's song files, each
// an entry of its own, and the kind's reader that hands the data pass each song's bytes
// from its own file, as an archive's reader hands over an entry's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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
bool isLooseSongName(std::string_view name);
// The name's extension of four characters, in small letters ("" for none): ".mus".
std::string looseExtensionOf(std::string_view name);

// The failure of a refused open or status of song k: the song is named, with the
// system's words.
[[noreturn]] void failLooseSongOpen(SongFolder& folder, std::size_t k, int err);

// The folder's reader for the data pass, whose state is the SongFolder: song k's bytes
// from its own file, cut one short of the file's length as the pass cuts an archive's
// song (an empty file has none), and of those only what the text needs read. A file
// longer than a run holds is looked into as far as a run holds, and added to
// folder.cutShort. A refused open or read fails the folder and names the song. The
// digest reads the song's whole file again.
EntryBytes lookIntoLooseSong(void* state, BlockStream& none, std::size_t k, CatalogueEntry& entry);
SongFileDigest digestOfLooseSong(void* state, std::size_t k);
// Closes the song file and the folder; a second close does nothing.
void closeSongFolder(SongFolder& folder);

// The path of the song that a failure of the folder names, or the folder's own.
std::string failingPath(const SongFolder& folder);
