// Disk images of the 1541, 1571 and 1581 drives (D64, D71, D81): copies of a disk's
// sectors of 256 bytes, track by track, optionally followed by one error byte a sector.
// The directory is a chain of sectors; each file is a chain of its own, each sector
// giving the track and sector of the next in its first two bytes. Sectors are read where
// they lie, only those asked for; an image that is no regular file (a pipe) is read whole
// first, since its sectors are reached in any order.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/entry_bytes.h"
#include "base/basics.h"
#include "base/catalogue_table.h"

enum class DiskKind { D64, D71, D81 };

constexpr std::size_t SECTOR_SIZE = 256;
// The bytes of a file's data a sector holds, behind its link: one block of an archive.
constexpr std::size_t SECTOR_DATA = 254;
constexpr int MAX_TRACKS = 80;
constexpr std::size_t MAX_SECTORS = 3200;  // a D81
constexpr std::size_t MAX_IMAGE_SIZE = MAX_SECTORS * (SECTOR_SIZE + 1);

// The shape of one image, as its size gives it.
struct DiskLayout {
  DiskKind kind = DiskKind::D64;
  int tracks = 0;
  std::size_t sectors = 0;                                 // on the whole disk
  bool errorBytes = false;                                 // one byte a sector follows the sectors
  std::array<std::uint16_t, MAX_TRACKS + 2> trackStart{};  // the index of each track's sector 0
};

// A track and sector as the disk names them.
struct SectorPlace {
  int track = 0;
  int sector = 0;
};

// The layout of an image of `kind` that is `size` bytes long, or none when no such image
// has that size.
std::optional<DiskLayout> layoutOf(DiskKind kind, std::uint64_t size);
int sectorsOnTrack(const DiskLayout& layout, int track);
// The sector's index on the disk (sectors counted from track 1 sector 0), or none when the
// disk has no such sector.
std::optional<std::size_t> sectorIndex(const DiskLayout& layout, SectorPlace place);

// Where one file of the directory starts, and where the directory holds its entry.
struct DiskFile {
  SectorPlace first;
  std::size_t directorySector = 0;  // the index of the sector holding its entry
};

struct DiskImage {
  int fd = -1;  // not owned
  DiskLayout layout;
  // The whole image when it is no regular file; else empty, and sectors are read from fd.
  Bytes whole;
  // The error bytes, one a sector, when the image has them.
  Bytes errors;
  // The directory's track, read in one piece with its error bytes when the directory is
  // first read; a sector elsewhere is read into `room`.
  int heldTrack = 0;
  Bytes trackBytes;
  Bytes trackErrors;
  Bytes room;
  // The files of the directory, in its order, as readDiskDirectory found them.
  std::vector<DiskFile> files;
  // A file's data as its chain gives it: its sectors' data, the last one's up to its last
  // byte and zeros behind it.
  Bytes fileBytes;
  // Where the lines go that tell what was found amiss that does not end the image, one a
  // finding, in the order found; none are kept when it is null.
  std::vector<std::string>* warnings = nullptr;
};

// The image on fd, of `kind`: a regular file is only looked at for its size, anything else
// read whole. Stops the run with "not a disk image (12,345 bytes)" for a size that no image
// of that kind has; a refused read raises as the archive's reads do.
DiskImage openDiskImage(int fd, DiskKind kind);
// The directory's files, every entry whose type byte is not 0, into image.files; gives
// their entries as the catalogue has them: the name with its shifted spaces made spaces,
// the directory's block count, and no last-block value yet (readFileChain finds it). A
// chain that loops or leaves the disk stops the run with a line that says where.
std::vector<CatalogueEntry> readDiskDirectory(DiskImage& image);
// Follows the chain of file `index` and gives its bytes (image.fileBytes), whole blocks
// of SECTOR_DATA bytes, the last one's bytes past its end zeros; sets entry.lastBlockBytes
// to the last sector's second byte, as an LNX of the file stores it. Failure 5 when the
// chain holds more sectors than fit in one byte string; a chain that loops or leaves the
// disk stops the run. A chain of other than entry.blocks sectors, and a sector that the
// error bytes mark unreadable, add a warning.
std::span<const Byte> readFileChain(DiskImage& image, std::size_t index, CatalogueEntry& entry);

// EntryReader::lookInto for a disk image (the state is the DiskImage): the bytes of file
// `index` as readFileChain gives them, and the entry's last-block value. A count below 1
// gives none, as a run of blocks has none; a count past what fits in one byte string fails
// with 5 as a run of blocks does, before any of its chain is read.
EntryBytes lookIntoDiskFile(void* image, BlockStream& stream, std::size_t index, CatalogueEntry& entry);

// A disk image's directory as the table of kinds reads it (DirectoryReader::readPlaced):
// the image on the archive's descriptor opened as `kind`, held by `held`, and its files'
// entries into `entries`; gives the image, the state of the row's reader.
void* readImageDirectoryOf(DiskKind kind, BlockStream& archive, std::vector<CatalogueEntry>& entries,
                           std::shared_ptr<void>& held, std::vector<std::string>* warnings);
template <DiskKind KIND>
void* readImageDirectory(BlockStream& archive, std::vector<CatalogueEntry>& entries, std::shared_ptr<void>& held,
                         std::vector<std::string>* warnings) {
  return readImageDirectoryOf(KIND, archive, entries, held, warnings);
}
