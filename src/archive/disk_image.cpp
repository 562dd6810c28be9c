#include "archive/disk_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive/block_stream.h"
#include "archive/directory.h"
#include "base/ends.h"
#include "platform/io.h"

namespace {

constexpr std::size_t ENTRY_SIZE = 32;
constexpr std::size_t ENTRIES_PER_SECTOR = SECTOR_SIZE / ENTRY_SIZE;
// The places of an entry's fields within its 32 bytes.
constexpr std::size_t ENTRY_TYPE = 2;
constexpr std::size_t ENTRY_FIRST_TRACK = 3;
constexpr std::size_t ENTRY_FIRST_SECTOR = 4;
constexpr std::size_t ENTRY_NAME = 5;
constexpr std::size_t ENTRY_BLOCKS = 30;
// The most sectors a file's chain can hold for its bytes to fit in one byte string.
constexpr std::size_t MAX_CHAIN_SECTORS = MAX_BYTES / SECTOR_DATA;
// The error bytes' values that say a sector was read without a fault: 1, and 0 where the
// writer left the byte unset.
constexpr Byte NO_ERROR = 1;

using Visited = std::bitset<MAX_SECTORS>;

// The sectors each track of a 1541 disk holds: fewer on the inner tracks, which are
// shorter. Tracks 36 to 40 are those of the 40-track images.
int sectorsOn1541Track(int track) {
  if (track <= 17) return 21;
  if (track <= 24) return 19;
  if (track <= 30) return 18;
  return 17;
}

DiskLayout layoutOfShape(DiskKind kind, int tracks, bool errorBytes) {
  DiskLayout layout;
  layout.kind = kind;
  layout.tracks = tracks;
  layout.errorBytes = errorBytes;
  std::size_t start = 0;
  for (int track = 1; track <= tracks + 1; ++track) {
    layout.trackStart[static_cast<std::size_t>(track)] = static_cast<std::uint16_t>(start);
    if (track <= tracks) start += static_cast<std::size_t>(sectorsOnTrack(layout, track));
  }
  layout.sectors = start;
  return layout;
}

std::string placeText(SectorPlace place) { return std::to_string(place.track) + "/" + std::to_string(place.sector); }

// The place of the sector at `index`.
SectorPlace placeOf(const DiskLayout& layout, std::size_t index) {
  int track = 1;
  while (track < layout.tracks && layout.trackStart[static_cast<std::size_t>(track + 1)] <= index) ++track;
  return {track, static_cast<int>(index - layout.trackStart[static_cast<std::size_t>(track)])};
}

// The bytes counted with their thousands marked: 12,345.
std::string countedBytes(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// A name as the messages show it: its shifted spaces as spaces, those that fill it up on
// the right left off, and a byte no terminal shows as \xNN.
std::string shownName(std::span<const Byte> raw) {
  std::size_t length = raw.size();
  while (length > 0 && (raw[length - 1] == SHIFTED_SPACE || raw[length - 1] == ' ')) --length;
  std::string shown;
  for (std::size_t k = 0; k < length; ++k) {
    const Byte b = raw[k] == SHIFTED_SPACE ? Byte{' '} : raw[k];
    if (b >= 0x20 && b < 0x7F) {
      shown.push_back(static_cast<char>(b));
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
      shown += escaped;
    }
  }
  return shown;
}

std::string shownName(const EntryName& name) { return shownName(std::span<const Byte>(name)); }

// Reads n bytes at `at` into `into`: all the file gives there, zeros past its end.
void readAt(int fd, Byte* into, std::size_t n, std::uint64_t at) {
  std::size_t got = 0;
  while (got < n) {
    const std::size_t some = readSomeAt(fd, {into + got, n - got}, at + got);
    if (some == 0) break;
    got += some;
  }
  std::memset(into + got, 0, n - got);
}

// The whole image from a file that can only be read in its order: at most the largest
// image's bytes are kept, and anything longer is read to its end only to be counted, so
// that its message names its size as a regular file's would.
std::uint64_t readWhole(int fd, Bytes& whole) {
  whole.resize(MAX_IMAGE_SIZE + 1);
  std::size_t held = 0;
  std::uint64_t total = 0;
  for (;;) {
    if (held < whole.size()) {
      const std::size_t got = readSome(fd, std::span<Byte>(whole).subspan(held));
      if (got == 0) break;
      held += got;
      total += got;
    } else {
      Byte passed[4096];
      const std::size_t got = readSome(fd, passed);
      if (got == 0) break;
      total += got;
    }
  }
  whole.resize(std::min<std::size_t>(held, MAX_IMAGE_SIZE));
  return total;
}

std::uint64_t sectorOffset(std::size_t index) { return static_cast<std::uint64_t>(index) * SECTOR_SIZE; }

// The sector at `index`, as bytes that stay valid until the next sector is read: from
// the whole image, from the directory's track when it holds the sector, else read where
// it lies.
std::span<const Byte> sectorAt(DiskImage& image, std::size_t index) {
  if (!image.whole.empty()) return std::span<const Byte>(image.whole).subspan(sectorOffset(index), SECTOR_SIZE);
  if (image.heldTrack != 0) {
    const std::size_t start = image.layout.trackStart[static_cast<std::size_t>(image.heldTrack)];
    const std::size_t end = image.layout.trackStart[static_cast<std::size_t>(image.heldTrack + 1)];
    if (index >= start && index < end)
      return std::span<const Byte>(image.trackBytes).subspan(sectorOffset(index - start), SECTOR_SIZE);
  }
  image.room.resize(SECTOR_SIZE);
  readAt(image.fd, image.room.data(), SECTOR_SIZE, sectorOffset(index));
  return image.room;
}

// Reads the track in one piece and holds it, with its error bytes: the directory's track,
// which a directory of one disk hardly ever leaves.
void holdTrack(DiskImage& image, int track) {
  if (!image.whole.empty()) return;
  const std::size_t start = image.layout.trackStart[static_cast<std::size_t>(track)];
  const std::size_t count = static_cast<std::size_t>(sectorsOnTrack(image.layout, track));
  image.trackBytes.resize(count * SECTOR_SIZE);
  readAt(image.fd, image.trackBytes.data(), image.trackBytes.size(), sectorOffset(start));
  image.heldTrack = track;
  if (image.layout.errorBytes) {
    image.trackErrors.resize(count);
    readAt(image.fd, image.trackErrors.data(), count, sectorOffset(image.layout.sectors) + start);
  }
}

// The error byte of the sector at `index`, NO_ERROR for an image without them. Read from
// the held track's when it has them, else all of the disk's at once.
Byte errorByteOf(DiskImage& image, std::size_t index) {
  if (!image.layout.errorBytes) return NO_ERROR;
  if (!image.whole.empty()) return image.whole[sectorOffset(image.layout.sectors) + index];
  const std::size_t start = image.layout.trackStart[static_cast<std::size_t>(image.heldTrack)];
  if (image.heldTrack != 0 && index >= start && index - start < image.trackErrors.size())
    return image.trackErrors[index - start];
  if (image.errors.empty()) {
    image.errors.resize(image.layout.sectors);
    readAt(image.fd, image.errors.data(), image.errors.size(), sectorOffset(image.layout.sectors));
  }
  return image.errors[index];
}

void warn(DiskImage& image, std::string line) {
  if (image.warnings) image.warnings->push_back(std::move(line));
}

bool unreadable(Byte error) { return error != NO_ERROR && error != 0; }

std::string unreadableText(const DiskLayout& layout, std::size_t index, Byte error) {
  return "the error bytes mark sector " + placeText(placeOf(layout, index)) + " unreadable (code " +
         std::to_string(error) + "), read as stored; it holds ";
}

// Where the chain goes from the sector at `index`, whose link is `next`: the next sector's
// index, none at the chain's end; a link off the disk or back to a sector of the chain
// stops the run, said as `what` (the chain's owner) and the sector's place.
std::optional<std::size_t> followLink(const DiskLayout& layout, std::size_t index, SectorPlace next, Visited& visited,
                                      const std::string& what) {
  if (next.track == 0) return std::nullopt;
  const std::optional<std::size_t> target = sectorIndex(layout, next);
  const std::string here = what + " " + placeText(placeOf(layout, index));
  if (!target) stopRun(here + " links to " + placeText(next) + ", which the disk does not have");
  if (visited[*target]) stopRun(here + " links back to " + placeText(next));
  visited[*target] = true;
  return target;
}

// The sector where the directory starts: 18/1, or on a 1581 the one its header names.
std::size_t directoryStart(DiskImage& image) {
  if (image.layout.kind != DiskKind::D81) {
    holdTrack(image, 18);
    return *sectorIndex(image.layout, {18, 1});
  }
  holdTrack(image, 40);
  const std::span<const Byte> header = sectorAt(image, *sectorIndex(image.layout, {40, 0}));
  const SectorPlace named{header[0], header[1]};
  const std::optional<std::size_t> start = sectorIndex(image.layout, named);
  if (!start)
    stopRun("the header at 40/0 names the directory at " + placeText(named) + ", which the disk does not have");
  return *start;
}

}  // namespace

int sectorsOnTrack(const DiskLayout& layout, int track) {
  if (layout.kind == DiskKind::D81) return 40;
  // The 1571's second side repeats the first side's tracks.
  return sectorsOn1541Track(layout.kind == DiskKind::D71 && track > 35 ? track - 35 : track);
}

std::optional<DiskLayout> layoutOf(DiskKind kind, std::uint64_t size) {
  const auto shaped = [size](DiskLayout layout) -> std::optional<DiskLayout> {
    const std::uint64_t sectorBytes = sectorOffset(layout.sectors);
    if (size == sectorBytes) return layout;
    layout.errorBytes = true;
    if (size == sectorBytes + layout.sectors) return layout;
    return std::nullopt;
  };
  switch (kind) {
    case DiskKind::D64:
      if (auto layout = shaped(layoutOfShape(kind, 35, false))) return layout;
      return shaped(layoutOfShape(kind, 40, false));
    case DiskKind::D71: return shaped(layoutOfShape(kind, 70, false));
    case DiskKind::D81: return shaped(layoutOfShape(kind, 80, false));
  }
  return std::nullopt;
}

std::optional<std::size_t> sectorIndex(const DiskLayout& layout, SectorPlace place) {
  if (place.track < 1 || place.track > layout.tracks) return std::nullopt;
  if (place.sector < 0 || place.sector >= sectorsOnTrack(layout, place.track)) return std::nullopt;
  return layout.trackStart[static_cast<std::size_t>(place.track)] + static_cast<std::size_t>(place.sector);
}

DiskImage openDiskImage(int fd, DiskKind kind) {
  DiskImage image;
  image.fd = fd;
  std::optional<std::uint64_t> size = regularFileSize(fd);
  if (!size) size = readWhole(fd, image.whole);
  const std::optional<DiskLayout> layout = layoutOf(kind, *size);
  if (!layout) stopRun("not a disk image (" + countedBytes(*size) + " bytes)");
  image.layout = *layout;
  return image;
}

std::vector<CatalogueEntry> readDiskDirectory(DiskImage& image) {
  std::vector<CatalogueEntry> entries;
  image.files.clear();
  Visited visited;
  std::optional<std::size_t> at = directoryStart(image);
  visited[*at] = true;
  while (at) {
    const std::span<const Byte> sector = sectorAt(image, *at);
    std::string names;
    for (std::size_t k = 0; k < ENTRIES_PER_SECTOR; ++k) {
      const std::span<const Byte> field = sector.subspan(k * ENTRY_SIZE, ENTRY_SIZE);
      if (field[ENTRY_TYPE] == 0) continue;
      CatalogueEntry entry;
      std::copy_n(field.begin() + ENTRY_NAME, entry.name.size(), entry.name.begin());
      unshiftSpaces(entry.name);
      entry.blocks = wrap16(field[ENTRY_BLOCKS] | field[ENTRY_BLOCKS + 1] << 8);
      entries.push_back(entry);
      image.files.push_back({{field[ENTRY_FIRST_TRACK], field[ENTRY_FIRST_SECTOR]}, *at});
      // Appended in two steps: g++'s release build takes the one-step sum for an overflow.
      if (!names.empty()) names += ", ";
      names += shownName(entry.name);
    }
    const Byte error = errorByteOf(image, *at);
    if (unreadable(error))
      warn(image, unreadableText(image.layout, *at, error) + (names.empty() ? "no file" : names));
    at = followLink(image.layout, *at, {sector[0], sector[1]}, visited, "the directory's sector");
  }
  return entries;
}

std::span<const Byte> readFileChain(DiskImage& image, std::size_t index, CatalogueEntry& entry) {
  const DiskFile& file = image.files.at(index);
  const std::string name = shownName(entry.name);
  Bytes& bytes = image.fileBytes;
  bytes.clear();
  Visited visited;
  std::optional<std::size_t> at = sectorIndex(image.layout, file.first);
  if (!at) stopRun(name + ": its chain starts at " + placeText(file.first) + ", which the disk does not have");
  visited[*at] = true;
  std::size_t count = 0;
  while (at) {
    if (++count > MAX_CHAIN_SECTORS) raiseFailure(Failure::OUT_OF_RANGE);
    const std::span<const Byte> sector = sectorAt(image, *at);
    const Byte error = errorByteOf(image, *at);
    if (unreadable(error)) warn(image, unreadableText(image.layout, *at, error) + name);
    bytes.insert(bytes.end(), sector.begin() + 2, sector.end());
    const SectorPlace next{sector[0], sector[1]};
    if (next.track == 0) {
      // The last sector's second byte is the place of its last byte: the bytes behind it
      // are no part of the file.
      const std::size_t used = std::clamp<std::size_t>(sector[1], 1, SECTOR_SIZE) - 1;
      std::fill(bytes.end() - static_cast<std::ptrdiff_t>(SECTOR_DATA - std::min(used, SECTOR_DATA)), bytes.end(),
                Byte{0});
      entry.lastBlockBytes = sector[1];
    }
    at = followLink(image.layout, *at, next, visited, name + ": its sector");
  }
  if (static_cast<long>(count) != entry.blocks)
    warn(image, name + ": its chain holds " + std::to_string(count) + " sectors, the directory says " +
                    std::to_string(entry.blocks) + " blocks");
  return bytes;
}

EntryBytes lookIntoDiskFile(void* image, BlockStream&, std::size_t index, CatalogueEntry& entry) {
  if (entry.blocks < 1) return {};
  if (static_cast<std::size_t>(entry.blocks) > MAX_CHAIN_SECTORS) raiseFailure(Failure::OUT_OF_RANGE);
  return {.bytes = readFileChain(*static_cast<DiskImage*>(image), index, entry)};
}

void* readImageDirectoryOf(DiskKind kind, BlockStream& archive, std::vector<CatalogueEntry>& entries,
                           std::shared_ptr<void>& held, std::vector<std::string>* warnings) {
  const std::shared_ptr<DiskImage> image = std::make_shared<DiskImage>(openDiskImage(archive.fd, kind));
  held = image;
  image->warnings = warnings;
  entries = readDiskDirectory(*image);
  return image.get();
}
