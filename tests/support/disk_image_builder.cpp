/*
 * Lays files out on a D64, D71 or D81 image the way a disk drive would. diskImage first lists all
 * sectors open to files in fill order, then writes the header and the chain of directory sectors,
 * and last hands each file the next sectors from the list and fills in its entry. The places it
 * used are kept in BuiltDisk, so the set functions can later damage a chosen link, entry or error
 * byte. All access to sectors goes through sectorOffsetIn, which derives the position from the
 * track sizes. The functions at the end have cbmconvert build an image and an LNX from the same
 * kind of files.
 */
#include "support/disk_image_builder.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "support/temp_dir.h"

namespace {

constexpr std::size_t SECTOR = 256;
constexpr std::size_t DATA = 254;
// A drive spreads a file over a track, every tenth sector, so that it can read on while
// the disk turns; the directory takes every third sector of its track.
constexpr int FILE_INTERLEAVE = 10;
constexpr int DIRECTORY_INTERLEAVE = 3;

// The D71 shares track 18 with the D64; only the D81 keeps its directory elsewhere.
int directoryTrack(const DiskShape& shape) { return shape.kind == DiskKind::D81 ? 40 : 18; }

// The tracks that hold no file: the directory's, and the 1571's second map on track 53.
bool holdsFiles(const DiskShape& shape, int track) {
  return track != directoryTrack(shape) && !(shape.kind == DiskKind::D71 && track == 53);
}

// Sectors of a track in the order a drive fills them: from sector 0 on every
// `interleave`th, going round, a taken one passed for the next free one.
std::vector<int> fillOrder(int sectors, int interleave, int from) {
  // Remembers the sectors handed out, because the steps may close a circle early. With 18 sectors
  // and a step of 10 the order runs 0, 10, 2, 12, 4, 14, 6, 16, 8 and comes back to 0, so 1 is
  // taken instead.
  std::vector<bool> taken(static_cast<std::size_t>(sectors));
  std::vector<int> order;
  int s = from;
  for (int n = 0; n < sectors; ++n) {
    while (taken[static_cast<std::size_t>(s)]) s = (s + 1) % sectors;
    taken[static_cast<std::size_t>(s)] = true;
    order.push_back(s);
    s = (s + interleave) % sectors;
  }
  return order;
}

// Points into the image's own storage, so it holds only as long as the image is not resized.
Byte* sectorIn(BuiltDisk& disk, SectorPlace place) { return disk.image.data() + sectorOffsetIn(disk.shape, place); }

}  // namespace

int builtTracks(const DiskShape& shape) {
  if (shape.kind == DiskKind::D71) return 70;
  if (shape.kind == DiskKind::D81) return 80;
  return shape.tracks;
}

int builtSectorsOnTrack(const DiskShape& shape, int track) {
  if (shape.kind == DiskKind::D81) return 40;
  // The second side repeats the zones of the first: track 36 counts as track 1, and track 53 as
  // track 18 with 19 sectors.
  if (shape.kind == DiskKind::D71 && track > 35) track -= 35;
  // Each pair is the last track of a zone and the sectors on its tracks. The zones must stay in
  // rising order, as the first one that reaches the track is taken.
  static constexpr int zones[][2] = {{17, 21}, {24, 19}, {30, 18}, {40, 17}};
  for (const auto& zone : zones)
    if (track <= zone[0]) return zone[1];
  throw std::logic_error("no such track");
}

std::size_t builtSectorCount(const DiskShape& shape) {
  std::size_t n = 0;
  for (int track = 1; track <= builtTracks(shape); ++track)
    n += static_cast<std::size_t>(builtSectorsOnTrack(shape, track));
  return n;
}

std::size_t sectorOffsetIn(const DiskShape& shape, SectorPlace place) {
  // Tracks count from 1 and sectors from 0. Track 18, sector 0 of a D64 has 17 tracks of 21
  // sectors before it, so it starts at 357 * 256 = 91392.
  std::size_t index = 0;
  for (int track = 1; track < place.track; ++track)
    index += static_cast<std::size_t>(builtSectorsOnTrack(shape, track));
  return (index + static_cast<std::size_t>(place.sector)) * SECTOR;
}

BuiltDisk diskImage(const std::vector<ArchiveFile>& files, const DiskOptions& options) {
  BuiltDisk disk;
  disk.shape = options.shape;
  const DiskShape& shape = disk.shape;
  const std::size_t sectors = builtSectorCount(shape);
  disk.image.assign(sectors * SECTOR, 0);
  // Adds one byte for each sector behind all the sectors; resize fills only the new bytes with 1
  // and leaves the rest zero.
  if (shape.errorBytes) disk.image.resize(sectors * (SECTOR + 1), 1);

  // The sectors free for files, in the order they are taken: track by track outwards.
  std::vector<SectorPlace> free;
  // Goes round from the first file track: starting at 19 on 35 tracks, it visits 19 to 35 and then
  // 1 to 17, with track 18 left out.
  for (int k = 0; k < builtTracks(shape); ++k)
    if (const int track = (options.firstFileTrack - 1 + k) % builtTracks(shape) + 1; holdsFiles(shape, track))
      for (int s : fillOrder(builtSectorsOnTrack(shape, track), FILE_INTERLEAVE, 0)) free.push_back({track, s});
  std::size_t nextFree = 0;

  // The header: the disk's name, and on a 1581 where its directory starts.
  const int dirTrack = directoryTrack(shape);
  Byte* header = sectorIn(disk, {dirTrack, 0});
  // Also the lower bound for directory sectors below; on a D81 it keeps sectors 0 to 2 free of
  // entries.
  const int firstDirectorySector = shape.kind == DiskKind::D81 ? 3 : 1;
  header[0] = static_cast<Byte>(dirTrack);
  header[1] = static_cast<Byte>(firstDirectorySector);
  header[2] = shape.kind == DiskKind::D81 ? 'D' : 'A';
  const Bytes name = paddedName(options.diskName);
  std::copy(name.begin(), name.end(), header + (shape.kind == DiskKind::D81 ? 4 : 0x90));

  // On track 18 this gives 1, 4, 7, 10, 13, 16 and then 0, which is the header and has to be
  // skipped before going on with 3.
  const std::vector<int> directoryOrder =
      fillOrder(builtSectorsOnTrack(shape, dirTrack), DIRECTORY_INTERLEAVE, firstDirectorySector);
  std::size_t nextDirectory = 0;
  // Even a disk without files has one directory sector; 9 files need two.
  const std::size_t directorySectors = std::max<std::size_t>(1, (files.size() + 7) / 8);
  for (std::size_t d = 0; d < directorySectors; ++d) {
    // Past the sectors that hold no directory: the header, and a 1581's two maps.
    while (directoryOrder[nextDirectory] < firstDirectorySector) ++nextDirectory;
    disk.directory.push_back({dirTrack, directoryOrder[nextDirectory++]});
  }
  for (std::size_t d = 0; d < disk.directory.size(); ++d) {
    const bool last = d + 1 == disk.directory.size();
    // Track 0 marks the end of the chain, and 0xFF says that the last sector is used to its final
    // byte.
    setLink(disk, disk.directory[d], last ? SectorPlace{0, 0xFF} : disk.directory[d + 1]);
  }

  for (std::size_t k = 0; k < files.size(); ++k) {
    const ArchiveFile& file = files[k];
    // An empty file still gets one sector, since its entry must point at a start. Its block count
    // is then 1 by default, where the archive builders store 0.
    const std::size_t count = std::max<std::size_t>(1, (file.data.size() + DATA - 1) / DATA);
    // Must come before the chain is copied, as the iterators below would otherwise run past the
    // end of the list.
    if (nextFree + count > free.size()) throw std::length_error("the files do not fit on the disk");
    // The reference is good for this round only: the next emplace_back may move the chains.
    std::vector<SectorPlace>& chain =
        disk.chains.emplace_back(free.begin() + static_cast<std::ptrdiff_t>(nextFree),
                                 free.begin() + static_cast<std::ptrdiff_t>(nextFree + count));
    nextFree += count;
    for (std::size_t c = 0; c < count; ++c) {
      Byte* sector = sectorIn(disk, chain[c]);
      const std::size_t from = c * DATA;
      // For 600 bytes the three sectors take 254, 254 and 92. The last link then holds 93, the
      // position of the last used byte, because data starts at byte 2.
      const std::size_t n = std::min(DATA, file.data.size() - std::min(from, file.data.size()));
      std::copy_n(file.data.begin() + static_cast<std::ptrdiff_t>(from), n, sector + 2);
      if (c + 1 < count)
        setLink(disk, chain[c], chain[c + 1]);
      else
        setLink(disk, chain[c], {0, file.last.value_or(static_cast<int>(n) + 1)});
    }
    // Eight entries of 32 bytes fill a sector: file 9 is the second entry of the second one. Bytes
    // 0 and 1 are left alone, as in a sector's first entry they are the link set above.
    Byte* entry = sectorIn(disk, disk.directory[k / 8]) + 32 * (k % 8);
    entry[2] = k < options.types.size() ? options.types[k] : 0x82;
    entry[3] = static_cast<Byte>(chain[0].track);
    entry[4] = static_cast<Byte>(chain[0].sector);
    const Bytes padded = paddedName(file.name);
    // Takes exactly 16 bytes, so a longer name is cut.
    std::copy_n(padded.begin(), 16, entry + 5);
    const int blocks = file.blocks.value_or(static_cast<int>(count));
    entry[30] = static_cast<Byte>(blocks & 0xFF);
    entry[31] = static_cast<Byte>(blocks >> 8 & 0xFF);
  }
  return disk;
}

// Writes the place as given, without checking that it exists, so a test can lead a chain off the
// disk or back into itself.
void setLink(BuiltDisk& disk, SectorPlace at, SectorPlace to) {
  Byte* sector = sectorIn(disk, at);
  sector[0] = static_cast<Byte>(to.track);
  sector[1] = static_cast<Byte>(to.sector);
}

void setEntryByte(BuiltDisk& disk, std::size_t entry, std::size_t at, Byte value) {
  // An entry beyond the directory's sectors throws; an unused one in the last sector can be
  // written.
  sectorIn(disk, disk.directory.at(entry / 8))[32 * (entry % 8) + at] = value;
}

void setErrorByte(BuiltDisk& disk, SectorPlace at, Byte value) {
  if (!disk.shape.errorBytes) throw std::logic_error("the disk has no error bytes");
  // The sector's offset divided by 256 is its running number. On a 35-track D64 with 683 sectors,
  // the byte for track 18, sector 0 is at 683 * 256 + 357.
  disk.image[builtSectorCount(disk.shape) * SECTOR + sectorOffsetIn(disk.shape, at) / SECTOR] = value;
}

Bytes pc64File(const ArchiveFile& file) {
  // The header comes to 26 bytes for a name of up to 16: the mark, a zero, the padded name and two
  // more zeros. The data follows directly.
  Bytes p00 = bytesOf("C64File");
  p00.push_back(0);
  // Padded as a disk pads names: cbmconvert keeps the 16 bytes as they stand.
  const Bytes name = paddedName(file.name);
  p00.insert(p00.end(), name.begin(), name.end());
  p00.push_back(0);  // the name's end
  p00.push_back(0);  // no record length: no relative file
  p00.insert(p00.end(), file.data.begin(), file.data.end());
  return p00;
}

// The shell's own lookup succeeds only when it finds the command, so nothing of cbmconvert is run
// here.
bool haveCbmconvert() { return runQuietly("command -v cbmconvert"); }

bool runQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool cbmconvertImageAndLnx(const std::vector<ArchiveFile>& files, const std::string& folder,
                           const std::string& option, const std::string& image, const std::string& lnx) {
  std::string names;
  for (std::size_t k = 0; k < files.size(); ++k) {
    const std::string file = folder + "/f" + std::to_string(k) + ".p00";
    writeFileBytes(file, pc64File(files[k]));
    // The quotes keep a path with spaces together as one argument.
    names += " '" + file + "'";
  }
  // The second command reads the image that the first one writes, so it runs only after a success.
  return runQuietly("cbmconvert -p " + option + " '" + image + "'" + names) &&
         runQuietly("cbmconvert -d -L '" + lnx + "' '" + image + "'");
}
