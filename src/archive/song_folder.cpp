#include "archive/song_folder.h"

#include <algorithm>
#include <cerrno>

#include "base/ends.h"
#include "platform/folder_files.h"
#include "platform/host.h"
#include "platform/io.h"
#include "platform/sha256.h"

namespace {

constexpr std::size_t EXTENSION = 4;  // ".mus", ".str" and the others
constexpr std::uint64_t BLOCK = static_cast<std::uint64_t>(BLOCK_SIZE);

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

}  // namespace

std::string looseExtensionOf(std::string_view name) {
  if (name.size() < EXTENSION || name[name.size() - EXTENSION] != '.') return "";
  std::string extension;
  for (char c : name.substr(name.size() - EXTENSION)) extension.push_back(folded(c));
  return extension;
}

std::uint64_t looseSongLimit() { return MAX_RUN_BLOCKS * BLOCK; }

bool isLooseSongName(std::string_view name) { return looseExtensionOf(name) == ".mus"; }

void failLooseSongOpen(SongFolder& folder, std::size_t k, int err) {
  folder.failing = k;
  folder.openErr = err;
  raiseFailure(openFailure(err, FileRole::Archive, false), systemRefusal(err, FailureFile::Archive));
}

EntryBytes lookIntoLooseSong(void* state, BlockStream&, std::size_t k, CatalogueEntry& entry) {
  SongFolder& folder = *static_cast<SongFolder*>(state);
  closeBlockStream(folder.song);
  const LooseSong& song = folder.songs[k];
  folder.failing = k;
  if (song.size == 0) return {};
  const int fd = openFileIn(folder.fd, song.file);
  if (fd < 0) failLooseSongOpen(folder, k, errno);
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
  if (fd < 0) failLooseSongOpen(folder, k, errno);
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

void closeSongFolder(SongFolder& folder) {
  closeBlockStream(folder.song);
  if (folder.fd >= 0) closeQuietly(folder.fd);
  folder.fd = -1;
}

std::string failingPath(const SongFolder& folder) {
  if (folder.failing >= folder.songs.size()) return folder.path;
  return pathIn(folder.path, folder.songs[folder.failing].file);
}
