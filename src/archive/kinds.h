// The kinds of archive, one row each: everything that tells one kind from another stands
// in its row, and the rest of the program reads the table rather than ask which kind it has.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/ark.h"
#include "archive/directory.h"
#include "archive/disk_image.h"
#include "archive/entry_bytes.h"
#include "archive/lnx.h"
#include "archive/song_folder.h"
#include "base/basics.h"
#include "base/catalogue_table.h"

// A kind's place in ARCHIVE_KINDS.
enum class ArchiveKind : std::uint8_t { LNX, ARK, FOLDER, D64, D71, D81 };

// Reads one entry after another into `entries`, each by `READ`: the row's entry reader.
// The loop stands here rather than in the catalogue so that the row holds one call for all
// entries, inside which the release build inlines the reader as a direct call, as it did
// before there was a table: a call through the row for each entry would cost every entry
// the call and keep the reader from being inlined.
template <void (*READ)(DirectoryBuffer&, CatalogueEntry&)>
void readEach(DirectoryBuffer& buffer, std::span<CatalogueEntry> entries) {
  for (CatalogueEntry& entry : entries) READ(buffer, entry);
}

// How a kind's directory is read: its first fields off the first block, which say how many
// blocks the directory takes and how many entries it holds, then the entries in turn.
// A kind whose directory lies where its own layout puts it (a disk image's sectors) has
// none of those two but `readPlaced`, which reads the directory from the archive's file,
// its entries into `entries`, and gives the state of the row's EntryReader for this one
// archive, held by `held` until its catalogue ends; what it finds amiss without ending
// the archive goes to `warnings`, none kept when that is null.
struct DirectoryReader {
  DirectoryHeader (*readHeader)(DirectoryBuffer& buffer) = nullptr;
  void (*readEntries)(DirectoryBuffer& buffer, std::span<CatalogueEntry> entries) = nullptr;
  void* (*readPlaced)(BlockStream& archive, std::vector<CatalogueEntry>& entries, std::shared_ptr<void>& held,
                      std::vector<std::string>* warnings) = nullptr;
};

struct KindRow {
  ArchiveKind kind;
  // The kind's word: the value of --kind, and how messages name it.
  std::string_view name;
  // What a file name of the kind ends in after its last dot, in capitals: a name gives the
  // kind whose extension it ends in, in any case. Empty for a kind that no file name gives.
  std::string_view extension;
  // The listing's name is the archive's base name, a dot, this letter and the layout's.
  char listingLetter;
  // The dialogue takes a name of this kind; the command line takes every kind.
  bool dialogue;
  // Null for a kind that is no file: a folder of loose songs is read into its catalogue
  // by the catalogue's own call for it (catalogue/loose_songs).
  DirectoryReader directory;
  // How the data pass reaches the entries' bytes (archive/entry_bytes): in turn in the
  // stream, or handed over by the kind's own EntryReader, whose state the kind's directory
  // reader is to fill in for each archive.
  EntryData data;
};

// A folder's reader: each song is an entry of its own file, which it opens and hands
// over cut as an archive's song is cut; its state is the folder (catalogue/loose_songs
// sets it for each folder).
inline constexpr EntryReader LOOSE_SONG_READER{
    .state = nullptr, .lookInto = lookIntoLooseSong, .cutsSongs = true, .digest = digestOfLooseSong};

// A disk image's files are reached through their chains of sectors (archive/disk_image).
inline constexpr EntryReader DISK_FILES{.lookInto = lookIntoDiskFile};

// clang-format off
inline constexpr std::array<KindRow, 6> ARCHIVE_KINDS = {{
  // kind               name      extension  letter  dialogue  directory                                          data
  {ArchiveKind::LNX,    "lnx",    "LNX",     'L',    true,     {readLnxHeader, readLnxEntries},                  BlocksInTurn{}},
  {ArchiveKind::ARK,    "ark",    "ARK",     'A',    true,     {readArkHeader, readEach<readArkEntry>},          BlocksInTurn{}},
  // A folder of loose songs, each song a file of its own, handed over by the folder's reader.
  {ArchiveKind::FOLDER, "folder", "",        'F',    false,    {nullptr, nullptr},                               LOOSE_SONG_READER},
  // Disk images, whose directory and files lie in sectors where the image's layout puts them.
  {ArchiveKind::D64,    "d64",    "D64",     'D',    false,    {.readPlaced = readImageDirectory<DiskKind::D64>}, DISK_FILES},
  {ArchiveKind::D71,    "d71",    "D71",     'D',    false,    {.readPlaced = readImageDirectory<DiskKind::D71>}, DISK_FILES},
  {ArchiveKind::D81,    "d81",    "D81",     'D',    false,    {.readPlaced = readImageDirectory<DiskKind::D81>}, DISK_FILES},
}};
// clang-format on

constexpr bool rowsInKindOrder() {
  for (std::size_t k = 0; k < ARCHIVE_KINDS.size(); ++k)
    if (static_cast<std::size_t>(ARCHIVE_KINDS[k].kind) != k) return false;
  return true;
}
static_assert(rowsInKindOrder(), "each kind's row stands at the kind's place");

constexpr const KindRow& kindRow(ArchiveKind kind) { return ARCHIVE_KINDS[static_cast<std::size_t>(kind)]; }

// The kind whose extension ends the file name, after a dot, in any case ("Songs.Lnx"):
// nothing when none does.
const KindRow* kindOfFileName(std::string_view name);
// The kind of that word (--kind=lnx) among the kinds a file can be, those with an
// extension: nothing when none has it.
const KindRow* kindNamed(std::string_view name);
