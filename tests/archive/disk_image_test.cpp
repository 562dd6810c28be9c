/*
 * Builds D64, D71 and D81 images, reads them back and holds the entries, file bytes, stops,
 * failures and warnings against what went into them. An image passes through readImageOn, which
 * opens a descriptor, reads the directory and then follows the chains, gathering the outcome in an
 * ImageRead. The same image can arrive from a file or through a pipe, and expectSameReads demands
 * that both outcomes agree. The references are the builder's own data, LNX archives of the same
 * files and, where the corpus or cbmconvert is at hand, real images and a second tool's output;
 * without those the tests concerned skip themselves.
 */
#include "archive/disk_image.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "archive/directory_reading.h"
#include "support/archive_builder.h"
#include "support/corpus.h"
#include "support/disk_image_builder.h"
#include "support/failure.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

// What reading an image gave: its files' entries and, for each, its chain's bytes cut to
// the file's length; the stop that ended it, and the warnings.
struct ImageRead {
  // Entries and files run in parallel by index, but files may be shorter: it stays empty when
  // chains are not read, and a stop in the middle of a chain leaves what was gathered before it.
  std::vector<CatalogueEntry> entries;
  std::vector<Bytes> files;
  std::string stop;
  // -1 stands for no failure. A stop and a failure are separate outcomes: damage described in
  // words fills stop and leaves this at -1.
  int failure = -1;
  std::vector<std::string> warnings;
};

// The file's own bytes out of readFileChain's whole blocks.
Bytes fileOfChain(std::span<const Byte> blocks, const CatalogueEntry& entry) {
  // lastBlockBytes is one more than the data bytes used in the last sector. A file of 3000 bytes
  // fills 11 sectors of 254 and 206 bytes of a twelfth, so the field is 207 and 48 bytes are cut.
  // An empty file has 1 there, which makes used 0 and cuts the whole sector. The chain must hold
  // at least one sector, or the end would fall before the beginning.
  const std::size_t used = entry.lastBlockBytes > 1 ? static_cast<std::size_t>(entry.lastBlockBytes) - 1 : 0;
  return Bytes(blocks.begin(), blocks.end() - static_cast<std::ptrdiff_t>(SECTOR_DATA - used));
}

// Reads the image on fd: its directory and, when `chains`, every file's chain.
ImageRead readImageOn(int fd, DiskKind kind, bool chains) {
  ImageRead read;
  DiskImage image;
  // The two catchers are nested so that a stop is turned into text by the inner one, while a
  // numbered failure passes through it to the outer one. In that case the assignment to stop is
  // never reached and it stays empty.
  read.failure = failureOf([&] {
    read.stop = stopOf([&] {
      image = openDiskImage(fd, kind);
      // Set after openDiskImage, because assigning its result replaces the whole image, this
      // pointer included. It must be in place before the directory is read, since that can already
      // warn.
      image.warnings = &read.warnings;
      read.entries = readDiskDirectory(image);
      // Chains are read in directory order, which also fixes the order of their warnings. With
      // chains false the loop ends before its first turn.
      for (std::size_t k = 0; chains && k < read.entries.size(); ++k)
        read.files.push_back(fileOfChain(readFileChain(image, k, read.entries[k]), read.entries[k]));
    });
  });
  return read;
}

ImageRead readImageFile(const std::string& path, DiskKind kind, bool chains = true) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and so do not
  // compile in a function that returns one.
  EXPECT_GE(fd, 0) << path;
  ImageRead read = readImageOn(fd, kind, chains);
  ::close(fd);
  return read;
}

// The same image through a pipe that a thread feeds.
ImageRead readImagePiped(const Bytes& content, DiskKind kind, bool chains = true) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  // The feeding needs its own thread: a pipe holds a limited amount, far less than the larger
  // images, so writing everything before reading would block for good. Closing the write end
  // afterwards is what gives the reader its end of input.
  std::thread feeder([&] {
    for (std::size_t at = 0; at < content.size();) {
      // 7000 is no multiple of 256 (27 sectors and 88 bytes), so the pieces put into the pipe end
      // in the middle of sectors and the reader has to join them.
      const ssize_t put = ::write(fds[1], content.data() + at, std::min<std::size_t>(content.size() - at, 7000));
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
    }
    ::close(fds[1]);
  });
  ImageRead read = readImageOn(fds[0], kind, chains);
  ::close(fds[0]);
  // Joined after the read end is closed. If reading stopped early, the feeder may be blocked on a
  // full pipe, and joining first would wait for it forever.
  feeder.join();
  return read;
}

ImageRead readImageBytes(const Bytes& content, DiskKind kind, bool chains = true) {
  TempDir dir;
  writeFileBytes(dir.file("x.img"), content);
  return readImageFile(dir.file("x.img"), kind, chains);
}

DiskOptions shaped(const DiskShape& shape) {
  DiskOptions options;
  options.shape = shape;
  return options;
}

// The padding is kept, so a short name compares as 16 characters with its trailing spaces.
std::string nameText(const EntryName& name) { return std::string(name.begin(), name.end()); }

void expectSameReads(const ImageRead& a, const ImageRead& b, const std::string& what) {
  // The sizes must agree before the loop indexes both lists. A failed ASSERT leaves this helper
  // only; the calling test goes on.
  ASSERT_EQ(a.entries.size(), b.entries.size()) << what;
  for (std::size_t k = 0; k < a.entries.size(); ++k) {
    EXPECT_EQ(nameText(a.entries[k].name), nameText(b.entries[k].name)) << what << " entry " << k;
    EXPECT_EQ(a.entries[k].blocks, b.entries[k].blocks) << what << " entry " << k;
    EXPECT_EQ(a.entries[k].lastBlockBytes, b.entries[k].lastBlockBytes) << what << " entry " << k;
  }
  EXPECT_EQ(a.files, b.files) << what;
  EXPECT_EQ(a.stop, b.stop) << what;
  EXPECT_EQ(a.failure, b.failure) << what;
  EXPECT_EQ(a.warnings, b.warnings) << what;
}

const std::vector<DiskShape> ALL_SHAPES = {
    {DiskKind::D64, 35, false}, {DiskKind::D64, 35, true}, {DiskKind::D64, 40, false}, {DiskKind::D64, 40, true},
    {DiskKind::D71, 70, false}, {DiskKind::D71, 70, true}, {DiskKind::D81, 80, false}, {DiskKind::D81, 80, true},
};

std::string shapeName(const DiskShape& shape) {
  const char* kind = shape.kind == DiskKind::D64 ? "d64" : shape.kind == DiskKind::D71 ? "d71" : "d81";
  return std::string(kind) + "/" + std::to_string(builtTracks(shape)) + (shape.errorBytes ? "+errors" : "");
}

// Files of many sizes: one of exactly a sector's data, names of 16 bytes and
// with shifted spaces inside, more than 8 entries so that the directory takes two sectors.
std::vector<ArchiveFile> sampleFiles() {
  // The sizes sit around the sector boundary: 254 bytes fill one sector, 255 spill a single byte
  // into a second, and 32000 take 125 full sectors and 250 bytes of another.
  std::vector<ArchiveFile> files = {patternFile("ONE.MUS", 1), patternFile("FULL SECTOR", 254),
                                    patternFile("SIXTEEN BYTES.MU", 255), patternFile("\\LEAD.MUS", 3000, 7),
                                    patternFile("LONG.MUS", 32000, 3)};
  // The name is split into two literals because a hex escape takes in every hex digit that follows
  // it: written as one, the B would become part of the escape.
  files.push_back(
      fileOf("A\xA0"
             "B.STR",
             bytesOf("PADDING INSIDE")));
  // The sizes are 17, 517, 1017, 1517 and 2017. The third is again one byte past a boundary, 4 *
  // 254 + 1.
  for (int k = 0; k < 5; ++k) files.push_back(patternFile("F" + std::to_string(k) + ".PIC", 500 * k + 17, 9));
  return files;
}

TEST(DiskLayout, SizesGiveTheirImagesAndNoOthers) {
  struct Case {
    DiskKind kind;
    std::uint64_t size;
    int tracks;  // 0: no image
    std::size_t sectors;
    bool errorBytes;
  };
  // An image has 256 bytes for each sector and, with error bytes, one more for each: 683 * 256 =
  // 174848, and 174848 + 683 = 175531. The rows without an image are an empty one, sizes one byte
  // off, and sizes that belong to another kind, such as 349696 asked for as a D64.
  const std::vector<Case> cases = {
      {DiskKind::D64, 174848, 35, 683, false},  {DiskKind::D64, 175531, 35, 683, true},
      {DiskKind::D64, 196608, 40, 768, false},  {DiskKind::D64, 197376, 40, 768, true},
      {DiskKind::D71, 349696, 70, 1366, false}, {DiskKind::D71, 351062, 70, 1366, true},
      {DiskKind::D81, 819200, 80, 3200, false}, {DiskKind::D81, 822400, 80, 3200, true},
      {DiskKind::D64, 0, 0, 0, false},          {DiskKind::D64, 174847, 0, 0, false},
      {DiskKind::D64, 174849, 0, 0, false},     {DiskKind::D64, 349696, 0, 0, false},
      {DiskKind::D71, 174848, 0, 0, false},     {DiskKind::D81, 196608, 0, 0, false},
  };
  for (const Case& c : cases) {
    const std::optional<DiskLayout> layout = layoutOf(c.kind, c.size);
    ASSERT_EQ(layout.has_value(), c.tracks != 0) << c.size;
    // A size without a layout has passed once its absence is confirmed; there is nothing to
    // dereference.
    if (!layout) continue;
    EXPECT_EQ(layout->tracks, c.tracks) << c.size;
    EXPECT_EQ(layout->sectors, c.sectors) << c.size;
    EXPECT_EQ(layout->errorBytes, c.errorBytes) << c.size;
  }
}

// The reader's geometry against the builder's, which is written apart from it: every
// sector of every shape in the same place, and the first place past each track none.
TEST(DiskLayout, EverySectorLiesWhereTheBuilderPutsIt) {
  for (const DiskShape& shape : ALL_SHAPES) {
    const std::size_t sectors = builtSectorCount(shape);
    const std::optional<DiskLayout> layout = layoutOf(shape.kind, sectors * 256 + (shape.errorBytes ? sectors : 0));
    ASSERT_TRUE(layout) << shapeName(shape);
    // Starts at track 0 and ends one past the last, so that both neighbours of the valid range are
    // tried.
    for (int track = 0; track <= builtTracks(shape) + 1; ++track) {
      const bool real = track >= 1 && track <= builtTracks(shape);
      // A track that does not exist counts as having one sector, so the loop below still tries
      // sectors 0 and 1 on it, and both must give no index.
      const int onTrack = real ? builtSectorsOnTrack(shape, track) : 1;
      for (int sector = 0; sector <= onTrack; ++sector) {
        const std::optional<std::size_t> index = sectorIndex(*layout, {track, sector});
        ASSERT_EQ(index.has_value(), real && sector < onTrack) << shapeName(shape) << " " << track << "/" << sector;
        if (index) {
          // The index counts sectors from the start of the image. On a D64, 18/1 follows 17 tracks
          // of 21 sectors, so its index is 17 * 21 + 1 = 358 and its offset 91648.
          EXPECT_EQ(*index * 256, sectorOffsetIn(shape, {track, sector})) << shapeName(shape);
        }
      }
    }
  }
}

// Every shape, built here, read from a file and from a pipe: the entries as an LNX of the
// same files has them, read by the LNX reader, and each file's bytes its own.
TEST(ReadDiskImage, GivesTheEntriesAndBytesOfTheLnxOfTheSameFiles) {
  const std::vector<ArchiveFile> files = sampleFiles();
  TempDir dir;
  writeFileBytes(dir.file("twin.lnx"), lnxArchive(files));
  BlockStream stream = openStreamOn(dir.file("twin.lnx"));
  DirectoryRead lnx;
  readDirectory(stream, ArchiveKind::LNX, lnx);
  closeBlockStream(stream);
  for (const DiskShape& shape : ALL_SHAPES) {
    const BuiltDisk disk = diskImage(files, shaped(shape));
    const ImageRead read = readImageBytes(disk.image, shape.kind);
    ASSERT_EQ(read.stop, "") << shapeName(shape);
    // Guards the indexing below, which relies on the image keeping the files in the order they
    // were given.
    ASSERT_EQ(read.entries.size(), files.size()) << shapeName(shape);
    for (std::size_t k = 0; k < files.size(); ++k) {
      EXPECT_EQ(nameText(read.entries[k].name), nameText(lnx.entries[k].name)) << shapeName(shape) << " " << k;
      EXPECT_EQ(read.entries[k].blocks, lnx.entries[k].blocks) << shapeName(shape) << " " << k;
      EXPECT_EQ(read.entries[k].lastBlockBytes, lnx.entries[k].lastBlockBytes) << shapeName(shape) << " " << k;
      EXPECT_EQ(read.files[k], files[k].data) << shapeName(shape) << " " << k;
    }
    EXPECT_TRUE(read.warnings.empty()) << shapeName(shape);
    expectSameReads(read, readImagePiped(disk.image, shape.kind), shapeName(shape) + " from a pipe");
  }
}

TEST(ReadDiskImage, PassesOverEntriesOfTypeZeroAndReadsTheOthersAsTheyStand) {
  // Directory art: a deleted entry's name and a scratched entry between files.
  std::vector<ArchiveFile> files = {patternFile("SONG.MUS", 300), patternFile("GONE.MUS", 10),
                                    patternFile("----------------", 1), patternFile("SONG.STR", 20)};
  // The count is set apart from the data: the file holds one byte, yet its entry claims 65535
  // blocks.
  files[2].blocks = 65535;
  const BuiltDisk disk =
      diskImage(files, {.shape = {}, .types = {0x82, 0x00, 0x80, 0x81}, .diskName = bytesOf("ART")});
  // Chains are left out, so the outcome rests on the directory alone and the false block count has
  // no chain to be compared with.
  const ImageRead read = readImageBytes(disk.image, DiskKind::D64, false);
  ASSERT_EQ(read.stop, "");
  ASSERT_EQ(read.entries.size(), 3u);
  EXPECT_EQ(nameText(read.entries[0].name), "SONG.MUS        ");
  EXPECT_EQ(nameText(read.entries[1].name), "----------------");
  EXPECT_EQ(read.entries[1].blocks, -1);  // the directory's 16 bits, as a 16-bit value
  EXPECT_EQ(nameText(read.entries[2].name), "SONG.STR        ");
}

// What ends an image, said where it was found; the same from a file and from a pipe.
TEST(ReadDiskImage, DamageEndsTheImageWithALineSayingWhereItWasFound) {
  // Each damage is done to a freshly built disk. The expected stop is empty where the image ends
  // in a numbered failure instead.
  struct Case {
    std::string what;
    DiskShape shape;
    std::function<void(BuiltDisk&)> damage;
    std::string stop;
    int failure = -1;
  };
  const DiskShape d64{};
  // The sectors named in the stops follow from where the builder places chains. SONG.MUS takes
  // 1/0, 1/10, 1/20 and 1/9, ten sectors on each time and wrapped at 21, so chains[0][3] is 1/9
  // and linking it to chains[0][1] leads back to 1/10. The last case joins the 100 sectors of
  // BIG.MUS to the 40 of B2: 140 * 254 = 35560 bytes fail with 5, whereas the 126 sectors of
  // LONG.MUS in sampleFiles can be read.
  const std::vector<Case> cases = {
      {"the directory loops", d64, [](BuiltDisk& d) { setLink(d, d.directory[1], d.directory[0]); },
       "the directory's sector 18/4 links back to 18/1"},
      {"the directory links to itself", d64, [](BuiltDisk& d) { setLink(d, d.directory[0], d.directory[0]); },
       "the directory's sector 18/1 links back to 18/1"},
      {"the directory links past its track", d64,
       [](BuiltDisk& d) {
         // Track 18 has sectors 0 to 18, so 19 is the first that does not exist.
         setLink(d, d.directory[1], {18, 19});
       },
       "the directory's sector 18/4 links to 18/19, which the disk does not have"},
      {"the directory links past the disk", d64,
       [](BuiltDisk& d) {
         setLink(d, d.directory[0], {36, 0});
       },
       "the directory's sector 18/1 links to 36/0, which the disk does not have"},
      {"a D81 header names a directory off the disk",
       {DiskKind::D81, 80, false},
       [](BuiltDisk& d) {
         // On a D81 the link of the header sector 40/0 names the first directory sector, so this
         // damage strikes before any directory sector is read.
         setLink(d, {40, 0}, {81, 3});
       },
       "the header at 40/0 names the directory at 81/3, which the disk does not have"},
      {"a D81 directory loops",
       {DiskKind::D81, 80, true},
       [](BuiltDisk& d) { setLink(d, d.directory[1], d.directory[1]); },
       "the directory's sector 40/6 links back to 40/6"},
      {"a song's chain loops", d64, [](BuiltDisk& d) { setLink(d, d.chains[0][3], d.chains[0][1]); },
       "SONG.MUS: its sector 1/9 links back to 1/10"},
      {"a song's chain leaves the disk",
       {DiskKind::D71, 70, false},
       [](BuiltDisk& d) {
         // The chain is cut at its third sector, 1/20. Track 71 is the first past a D71's 70.
         setLink(d, d.chains[0][2], {71, 0});
       },
       "SONG.MUS: its sector 1/20 links to 71/0, which the disk does not have"},
      {"a song starts off the disk", d64, [](BuiltDisk& d) { setEntryByte(d, 0, 4, 21); },
       "SONG.MUS: its chain starts at 1/21, which the disk does not have"},
      {"a chain too long for one byte string", d64,
       [](BuiltDisk& d) { setLink(d, d.chains[1].back(), d.chains[2].front()); }, "", 5},
  };
  for (const Case& c : cases) {
    BuiltDisk disk =
        diskImage({patternFile("SONG.MUS", 254 * 5), patternFile("BIG.MUS", 254 * 100), patternFile("B2", 254 * 40)},
                  shaped(c.shape));
    // A second directory sector, so that the directory has a chain to damage.
    if (disk.directory.size() < 2) {
      std::vector<ArchiveFile> files = {patternFile("SONG.MUS", 254 * 5), patternFile("BIG.MUS", 254 * 100),
                                        patternFile("B2", 254 * 40)};
      // Seven more entries make ten, and a directory sector holds eight. The first three files
      // stay in front, so the indexes into chains that the damages use mean the same files.
      for (int k = 0; k < 7; ++k) files.push_back(patternFile("X" + std::to_string(k), 10));
      disk = diskImage(files, shaped(c.shape));
    }
    // Done after the possible rebuild, which would otherwise replace the damaged image with a
    // whole one.
    c.damage(disk);
    const ImageRead read = readImageBytes(disk.image, c.shape.kind);
    EXPECT_EQ(read.stop, c.stop) << c.what;
    EXPECT_EQ(read.failure, c.failure) << c.what;
    expectSameReads(read, readImagePiped(disk.image, c.shape.kind), c.what + " from a pipe");
  }
}

TEST(ReadDiskImage, SizeThatNoImageHasIsNotADiskImage) {
  struct Case {
    DiskKind kind;
    std::size_t size;
    std::string stop;
  };
  // The sizes include one that is right for another kind (174848 as a D81) and one a single byte
  // above the largest D81. The line gives the size with its thousands separated.
  const std::vector<Case> cases = {
      {DiskKind::D64, 12345, "not a disk image (12,345 bytes)"},
      {DiskKind::D64, 0, "not a disk image (0 bytes)"},
      {DiskKind::D64, 174847, "not a disk image (174,847 bytes)"},
      {DiskKind::D81, 174848, "not a disk image (174,848 bytes)"},
      {DiskKind::D81, 822401, "not a disk image (822,401 bytes)"},
      {DiskKind::D71, 1000000, "not a disk image (1,000,000 bytes)"},
  };
  for (const Case& c : cases) {
    const Bytes content(c.size, 0x11);
    EXPECT_EQ(readImageBytes(content, c.kind).stop, c.stop);
    // A pipe does not tell its length beforehand, so the number in the line has to come from
    // counting what arrives, also for the 1,000,000 bytes that exceed every image.
    EXPECT_EQ(readImagePiped(content, c.kind).stop, c.stop) << "from a pipe";
  }
}

TEST(ReadDiskImage, WarnsOfChainsOfOtherLengthsAndOfSectorsMarkedUnreadable) {
  std::vector<ArchiveFile> files = {patternFile("SHORT.MUS", 254 * 3), patternFile("LONG.MUS", 254 * 4 + 9),
                                    patternFile("FINE.MUS", 600), patternFile("EMPTY", 0)};
  // One count is too high and one too low: 254 * 3 bytes take 3 sectors against 5 claimed, and 254
  // * 4 + 9 take 5 against 2.
  files[0].blocks = 5;
  files[1].blocks = 2;
  BuiltDisk disk = diskImage(files, shaped({DiskKind::D64, 35, true}));
  // This directory sector holds the entries of all four files, so the warning names every one of
  // them.
  setErrorByte(disk, disk.directory[0], 23);
  // The second sector of FINE.MUS is 1/6: SHORT.MUS takes 0, 10 and 20, LONG.MUS takes 9, 19, 8,
  // 18 and 7, and FINE.MUS goes on with 17 and 6.
  setErrorByte(disk, disk.chains[2][1], 5);
  setErrorByte(disk, disk.chains[2][0], 0);  // left unset by its writer: no fault
  const ImageRead read = readImageBytes(disk.image, DiskKind::D64);
  EXPECT_EQ(read.stop, "");
  const std::vector<std::string> expected = {
      "the error bytes mark sector 18/1 unreadable (code 23), read as stored; it holds SHORT.MUS, LONG.MUS, "
      "FINE.MUS, EMPTY",
      "SHORT.MUS: its chain holds 3 sectors, the directory says 5 blocks",
      "LONG.MUS: its chain holds 5 sectors, the directory says 2 blocks",
      "the error bytes mark sector 1/6 unreadable (code 5), read as stored; it holds FINE.MUS",
  };
  // The whole list is compared, so the order counts too: the directory's warning first, then those
  // of the chains in directory order. It also shows that EMPTY and the sector with code 0 add
  // none.
  EXPECT_EQ(read.warnings, expected);
  ASSERT_EQ(read.files.size(), 4u);
  EXPECT_EQ(read.files[0], files[0].data);  // the bytes of the chain, whatever the count
  EXPECT_EQ(read.files[1], files[1].data);
  // A file of no bytes takes a sector whose last byte is the link's.
  EXPECT_EQ(read.entries[3].blocks, 1);
  EXPECT_EQ(read.entries[3].lastBlockBytes, 1);
  EXPECT_EQ(read.files[3], Bytes{});
  expectSameReads(read, readImagePiped(disk.image, DiskKind::D64), "from a pipe");
}

// ---- Real images and real tools -------------------------------------------------------

std::filesystem::path corpusPath(const std::string& relative) { return corpusFolder() / relative; }

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test's body; in
// a helper it would leave the helper alone. Within a loop it ends the whole test, not one turn.
// The caller supplies the closing semicolon.
#define SKIP_WITHOUT_CORPUS(relative)                 \
  if (!std::filesystem::exists(corpusPath(relative))) \
  GTEST_SKIP() << "no corpus file " << corpusPath(relative) << " (MUSDIR_CORPUS can name the corpus folder)"

#define SKIP_WITHOUT_CBMCONVERT() \
  if (!haveCbmconvert()) GTEST_SKIP() << "no cbmconvert (apt-get install cbmconvert)"

struct ExpectedFile {
  Bytes name;  // the directory's 16 bytes
  int blocks;
  std::size_t bytes;
};

// The files that the independent reader found in each image, from its JSON: a flat scan
// for each image's key, then its entries' fields in order.
std::vector<ExpectedFile> expectedFiles(const std::string& image) {
  std::ifstream in(corpusPath("expected/d64-directories.json"));
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  std::size_t at = all.find("\"" + image + "\"");
  // The first closing bracket after the key bounds the search to this image's list, which holds as
  // long as no value contains one. If the image or the JSON file is missing, the positions become
  // npos and the list stays empty, which the caller's size checks refuse.
  const std::size_t end = all.find(']', at);
  std::vector<ExpectedFile> files;
  const auto valueAfter = [&](const std::string& key, std::size_t from) {
    const std::size_t k = all.find("\"" + key + "\":", from);
    // The 3 covers the key's two quotes and its colon. Skipping spaces and a quote then lands on
    // the first character of the value, be it a number or a string.
    return k < end ? all.find_first_not_of(" \"", k + key.size() + 3) : std::string::npos;
  };
  // name_hex has to come first in each entry, because blocks and bytes are looked for after it.
  while ((at = valueAfter("name_hex", at)) != std::string::npos) {
    ExpectedFile file;
    // Takes two hex digits for each byte and ends at the closing quote, so 32 digits give the 16
    // bytes of a name.
    for (std::size_t k = at; std::isxdigit(static_cast<unsigned char>(all[k])); k += 2)
      file.name.push_back(static_cast<Byte>(std::stoi(all.substr(k, 2), nullptr, 16)));
    // The rest of the text is passed along; stoi reads the number in front and stops at the first
    // character that is no digit.
    file.blocks = std::stoi(all.substr(valueAfter("blocks", at)));
    file.bytes = std::stoul(all.substr(valueAfter("bytes", at)));
    files.push_back(file);
    ++at;
  }
  return files;
}

TEST(ReadDiskImage, RealImagesGiveWhatAnIndependentReaderFinds) {
  for (const std::string image : {"stereoplayer105.d64", "mus-player.d64"}) {
    SKIP_WITHOUT_CORPUS("d64/" + image);
    const std::vector<ExpectedFile> expected = expectedFiles(image);
    const ImageRead read = readImageFile(corpusPath("d64/" + image), DiskKind::D64);
    ASSERT_EQ(read.stop, "") << image;
    ASSERT_EQ(read.entries.size(), expected.size()) << image;
    // Keeps two empty lists from passing as agreement.
    ASSERT_GE(expected.size(), 2u) << image;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      EntryName name;
      std::copy_n(expected[k].name.begin(), 16, name.begin());
      // The JSON has the directory's raw bytes, while the reader's names are padded with plain
      // spaces, so the expected name is converted before the two are compared.
      unshiftSpaces(name);
      EXPECT_EQ(nameText(read.entries[k].name), nameText(name)) << image << " " << k;
      EXPECT_EQ(read.entries[k].blocks, expected[k].blocks) << image << " " << k;
      EXPECT_EQ(read.files[k].size(), expected[k].bytes) << image << " " << k;
    }
    EXPECT_TRUE(read.warnings.empty()) << image;
    expectSameReads(read, readImagePiped(readFileBytes(corpusPath("d64/" + image)), DiskKind::D64), image);
  }
}

// The songs copied out of the image by another tool are the bytes its chains give.
TEST(ReadDiskImage, RealSongsAreTheBytesOfTheirChains) {
  SKIP_WITHOUT_CORPUS("d64/stereoplayer105.d64");
  const ImageRead read = readImageFile(corpusPath("d64/stereoplayer105.d64"), DiskKind::D64);
  int compared = 0;
  for (std::size_t k = 0; k < read.entries.size(); ++k) {
    std::string name = nameText(read.entries[k].name);
    // Cuts the padding, which host file names lack. For a name of spaces alone the search gives
    // npos, and npos + 1 is 0, so everything is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    if (name[0] == '\\') name[0] = '_';  // as the corpus's host names have it
    const std::filesystem::path song = corpusPath("mus/stereoplayer105/" + name);
    // The image also holds files that are not among the copied songs; those are passed over.
    if (!std::filesystem::exists(song)) continue;
    EXPECT_EQ(read.files[k], readFileBytes(song)) << name;
    ++compared;
  }
  // The exact count keeps the skipping above from hiding songs whose names no longer match.
  EXPECT_EQ(compared, 30);
}

// Images that cbmconvert writes of the same files, of each kind, and the LNX it packs of
// each image: the image's entries and bytes are the LNX's, read by the LNX reader.
TEST(ReadDiskImage, ImagesThatCbmconvertWritesGiveTheirLnx) {
  SKIP_WITHOUT_CBMCONVERT();
  TempDir dir;
  std::vector<ArchiveFile> files = sampleFiles();
  struct Kind {
    DiskKind kind;
    std::string option;
    std::string extension;
  };
  for (const Kind& kind :
       {Kind{DiskKind::D64, "-D4", "d64"}, Kind{DiskKind::D71, "-D7", "d71"}, Kind{DiskKind::D81, "-D8", "d81"}}) {
    // The three kinds share one folder, so the extension goes into both names to keep their
    // outputs apart.
    const std::string image = dir.file("disk." + kind.extension);
    const std::string lnx = dir.file("disk-" + kind.extension + ".lnx");
    ASSERT_TRUE(cbmconvertImageAndLnx(files, dir.path, kind.option, image, lnx)) << kind.extension;
    const ImageRead read = readImageFile(image, kind.kind);
    ASSERT_EQ(read.stop, "") << kind.extension;
    BlockStream stream = openStreamOn(lnx);
    DirectoryRead twin;
    readDirectory(stream, ArchiveKind::LNX, twin);
    closeBlockStream(stream);
    ASSERT_EQ(read.entries.size(), files.size()) << kind.extension;
    // Both lists are indexed by the files' positions below, so both sizes are settled first.
    ASSERT_EQ(twin.entries.size(), files.size()) << kind.extension;
    for (std::size_t k = 0; k < files.size(); ++k) {
      EXPECT_EQ(nameText(read.entries[k].name), nameText(twin.entries[k].name)) << kind.extension << " " << k;
      EXPECT_EQ(read.entries[k].blocks, twin.entries[k].blocks) << kind.extension << " " << k;
      EXPECT_EQ(read.entries[k].lastBlockBytes, twin.entries[k].lastBlockBytes) << kind.extension << " " << k;
      EXPECT_EQ(read.files[k], files[k].data) << kind.extension << " " << k;
    }
  }
}

}  // namespace
