#include "catalogue/loose_songs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "archive/block_stream.h"
#include "archive/kinds.h"
#include "base/ends.h"
#include "catalogue/entries.h"
#include "listing/shown_name.h"
#include "platform/folder_files.h"

namespace {

constexpr std::size_t EXTENSION = 4;  // ".mus", ".str" and the others
constexpr std::uint64_t BLOCK = static_cast<std::uint64_t>(BLOCK_SIZE);

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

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
    const std::int16_t flag = companionFlagOf(looseExtensionOf(name));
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

}  // namespace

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
    if (status.err != 0 && !gone[k]) failLooseSongOpen(folder, k, status.err);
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

EntryReader looseSongReader(SongFolder& folder) {
  EntryReader reader = std::get<EntryReader>(kindRow(ArchiveKind::FOLDER).data);
  reader.state = &folder;
  return reader;
}
