// Builds D64, D71 and D81 disk images in memory, laid out as a drive writes them (the
// directory on its own track, each file a chain of sectors spread over the tracks), with
// the sectors of every chain named so that a test can damage exactly the one it means.
// Its geometry is its own, so that a fault in the reader's is not copied here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "archive/disk_image.h"
#include "base/basics.h"
#include "support/archive_builder.h"

struct DiskShape {
  DiskKind kind = DiskKind::D64;
  int tracks = 35;  // 35 or 40 for a D64; a D71 has 70 and a D81 80 whatever is given
  bool errorBytes = false;
};

struct DiskOptions {
  DiskShape shape;
  std::vector<Byte> types;  // the type byte of file k; 0x82 (a closed program) where none is given
  Bytes diskName = bytesOf("TEST DISK");
  // The track the files start on, going outward from there and round to track 1: a disk
  // whose files lie behind its directory (the directory's track plus one) is one stretch
  // of bytes from the directory on.
  int firstFileTrack = 1;
};

struct BuiltDisk {
  Bytes image;
  DiskShape shape;
  std::vector<SectorPlace> directory;            // the directory's sectors, in the chain's order
  std::vector<std::vector<SectorPlace>> chains;  // each file's sectors, in the chain's order
};

int builtSectorsOnTrack(const DiskShape& shape, int track);
int builtTracks(const DiskShape& shape);
std::size_t builtSectorCount(const DiskShape& shape);
// Where the sector's 256 bytes start in the image.
std::size_t sectorOffsetIn(const DiskShape& shape, SectorPlace place);

// A whole image holding the files in directory order: each file's stored block count and
// last-sector value as ArchiveFile gives them (by default those its data gives), 8 entries
// a directory sector. Error bytes, when the shape has them, all say "no error" (1).
BuiltDisk diskImage(const std::vector<ArchiveFile>& files, const DiskOptions& options = {});

// Damage: the link in the first two bytes of a sector, a byte of an entry (entry k of the
// directory, byte `at` of its 32), the error byte of a sector.
void setLink(BuiltDisk& disk, SectorPlace at, SectorPlace to);
void setEntryByte(BuiltDisk& disk, std::size_t entry, std::size_t at, Byte value);
void setErrorByte(BuiltDisk& disk, SectorPlace at, Byte value);

// The file as a PC64 file (.P00, a program), which `cbmconvert -p` reads: the C64 name
// stands in it, whatever the host file is called.
Bytes pc64File(const ArchiveFile& file);
// Whether cbmconvert is installed, and a command run with its output dropped: true when
// it succeeded.
bool haveCbmconvert();
bool runQuietly(const std::string& command);
// The files written as PC64 files into `folder` and packed by cbmconvert into an image
// (`option` -D4, -D7 or -D8) at `image`, and the image packed into an LNX at `lnx`, as a
// user packs one with cbmconvert: false when cbmconvert failed.
bool cbmconvertImageAndLnx(const std::vector<ArchiveFile>& files, const std::string& folder,
                           const std::string& option, const std::string& image, const std::string& lnx);
