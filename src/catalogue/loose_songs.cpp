#include "catalogue/loose_songs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "archive/block_stream.h"
#include "base/ends.h"
#include "catalogue/entries.h"
#include "listing/shown_name.h"
#include "platform/folder_files.h"
#include "platform/host.h"
#include "platform/io.h"
#include "platform/sha256.h"

namespace {

constexpr std::size_t EXTENSION = 4;  // ".mus", ".str" and the others
constexpr std::uint64_t BLOCK = static_cast<std::uint64_t>(BLOCK_SIZE);

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

// The name's extension in small letters ("" when it has none of four characters).
std::string extensionOf(std::string_view name) {
  if (name.size() < EXTENSION || name[name.size() - EXTENSION] != '.') return "";
  std::string extension;
  for (char c : name.substr(name.size() - EXTENSION)) extension.push_back(folded(c));
  return extension;
}

// The base name folded to small letters: companions are found without regard to case.
std::string foldedBase(std::string_view name) {
  std::string base(name.substr(0, name.size() - EXTENSION));
  for (char& c : base) c = folded(c);
  return base;
}

std::int16_t companionFlagOf(std::string_view extension) {
  if (extension == ".str") return FLAG_STR;
  if (extension == ".wds") return FLAG_WDS;
  if (extension == ".pic") return FLAG_PIC;
  return 0;
}

// The companion marks of every base name that has a companion.
std::unordered_map<std::string, std::int16_t> companionsOf(const std::vector<std::string>& names) {
  std::unordered_map<std::string, std::int16_t> marks;
  for (const std::string& name : names) {
    const std::int16_t flag = companionFlagOf(extensionOf(name));
    if (flag != 0) marks[foldedBase(name)] = static_cast<std::int16_t>(marks[foldedBase(name)] | flag);
  }
  return marks;
}

// What the songs are ordered by: the shown name and ".MUS", filled with spaces to the
// width of an archive's name, so that names that an archive could hold come in the order
// its directory names would (a name holding a byte below the dot comes before its own
// stem, as there); the host's name decides between names shown alike.
struct Ordered {
  Bytes key;
  Bytes shown;
  LooseSong song;
  std::int16_t flags = 0;
};

Bytes orderKey(const Bytes& shown) {
  Bytes key = shown;
  key.insert(key.end(), {'.', 'M', 'U', 'S'});
  if (key.size() < sizeof(EntryName)) key.resize(sizeof(EntryName), ' ');
  return key;
}

// The entry's name in the table: the folder's songs come into the table already in their
// order, and the names there only keep it (the listing shows the shown names), as numbers
// that rise from one entry to the next and end in ".MUS", the mark of a song. The marks
// find no companion among them; the folder's own are set.
EntryName rankName(std::size_t rank) {
  EntryName name;
  name.fill(' ');
  char digits[32];
  std::snprintf(digits, sizeof digits, "%08zu.MUS", rank % 100000000);
  std::copy_n(digits, 12, name.begin());
  return name;
}

// The failure of a refused open or status: the song is named with the system's words.
[[noreturn]] void failOpen(SongFolder& folder, std::size_t k, int err) {
  folder.failing = k;
  folder.openErr = err;
  raiseFailure(openFailure(err, FileRole::Archive, false));
}

}  // namespace

std::uint64_t looseSongLimit() { return MAX_RUN_BLOCKS * BLOCK; }

bool isLooseSongName(const std::string& name) { return extensionOf(name) == ".mus"; }

Catalogue readSongFolder(SongFolder& folder, const std::vector<std::string>& names, bool utf8) {
  folder.songs.clear();
  for (const std::string& name : names)
    if (isLooseSongName(name)) folder.songs.push_back({name, 0});
  // One status call a song; a companion's name is all it needs.
  std::vector<bool> gone(folder.songs.size(), false);
  for (std::size_t k = 0; k < folder.songs.size(); ++k) {
    const FolderFileStatus status = fileStatusIn(folder.fd, folder.songs[k].file);
    // Gone, or no longer a regular file, since the walk: no song of the folder.
    gone[k] = status.err == ENOENT || (status.err == 0 && !status.regular);
    if (status.err != 0 && !gone[k]) failOpen(folder, k, status.err);
    folder.songs[k].size = status.size;
  }
  const std::unordered_map<std::string, std::int16_t> companions = companionsOf(names);
  std::vector<Ordered> songs;
  for (std::size_t k = 0; k < folder.songs.size(); ++k) {
    if (gone[k]) continue;
    LooseSong& song = folder.songs[k];
    const std::string_view base = std::string_view(song.file).substr(0, song.file.size() - EXTENSION);
    Bytes shown = shownName(std::span(reinterpret_cast<const Byte*>(base.data()), base.size()), utf8);
    const auto marks = companions.find(foldedBase(song.file));
    const std::int16_t flags = marks == companions.end() ? std::int16_t{0} : marks->second;
    Bytes key = orderKey(shown);
    songs.push_back({std::move(key), std::move(shown), std::move(song), flags});
  }
  std::sort(songs.begin(), songs.end(), [](const Ordered& a, const Ordered& b) {
    return a.key != b.key ? a.key < b.key : a.song.file < b.song.file;
  });
  folder.songs.clear();
  for (Ordered& song : songs) folder.songs.push_back(std::move(song.song));
  if (songs.size() > static_cast<std::size_t>(MAX_ENTRIES)) raiseFailure(Failure::CATALOGUE_SIZE);

  Catalogue catalogue;
  if (!songs.empty()) catalogue = createCatalogue(static_cast<std::int16_t>(songs.size()));
  catalogue.shownNames.reserve(songs.size());
  for (std::size_t k = 0; k < songs.size(); ++k) {
    const std::uint64_t size = folder.songs[k].size;
    const std::uint64_t blocks = (size + BLOCK - 1) / BLOCK;
    if (blocks > static_cast<std::uint64_t>(INT16_MAX)) {
      folder.failing = k;
      raiseFailure(Failure::OUT_OF_RANGE);
    }
    CatalogueEntry& entry = catalogue.entries[k];
    entry.name = rankName(k);
    entry.blocks = static_cast<std::int16_t>(blocks);
    // The bytes in the last block and one more, as a 1541 disk stores them; an empty
    // file has no block, and cbmconvert then stores 0.
    entry.lastBlockBytes = size == 0 ? std::int16_t{0} : static_cast<std::int16_t>(size - (blocks - 1) * BLOCK + 1);
    entry.flags = songs[k].flags;
    catalogue.shownNames.push_back(std::move(songs[k].shown));
  }
  return catalogue;
}

namespace {

EntryBytes lookIntoLooseSong(void* state, BlockStream&, std::size_t k, CatalogueEntry& entry) {
  SongFolder& folder = *static_cast<SongFolder*>(state);
  closeBlockStream(folder.song);
  const LooseSong& song = folder.songs[k];
  folder.failing = k;
  if (song.size == 0) return {};
  const int fd = openFileIn(folder.fd, song.file);
  if (fd < 0) failOpen(folder, k, errno);
  folder.song = openRegularFileStream(fd, song.size);
  const int fitting = std::min<int>(entry.blocks, static_cast<int>(MAX_RUN_BLOCKS));
  const EntryBytes run = entryBytesOfRun(folder.song, lookIntoBlocks(folder.song, fitting));
  // The cut of an archive's song: one byte less than the file's length.
  const std::uint64_t cut = song.size - 1;
  if (cut > run.bytes.size()) folder.cutShort.push_back(k);
  return firstEntryBytes(run, static_cast<std::size_t>(std::min<std::uint64_t>(cut, run.bytes.size())));
}

// The whole file of song k, which lookIntoLooseSong has just looked into, read again from
// its start for its digest: the text is looked for in a cut and limited part of it.
SongFileDigest digestOfLooseSong(void* state, std::size_t k) {
  SongFolder& folder = *static_cast<SongFolder*>(state);
  const int fd = openFileIn(folder.fd, folder.songs[k].file);
  if (fd < 0) failOpen(folder, k, errno);
  SongFileDigest file;
  try {
    file = sha256OfFile(fd);
  } catch (...) {
    closeQuietly(fd);  // the failure is the song's, and goes on up
    throw;
  }
  closeQuietly(fd);
  return file;
}

}  // namespace

EntryReader looseSongReader(SongFolder& folder) {
  return {.state = &folder, .lookInto = lookIntoLooseSong, .cutsSongs = true, .digest = digestOfLooseSong};
}

void closeSongFolder(SongFolder& folder) {
  closeBlockStream(folder.song);
  if (folder.fd >= 0) closeQuietly(folder.fd);
  folder.fd = -1;
}

std::string failingPath(const SongFolder& folder) {
  if (folder.failing >= folder.songs.size()) return folder.path;
  return pathIn(folder.path, folder.songs[folder.failing].file);
}
