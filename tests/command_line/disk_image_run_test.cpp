// Disk images from the command line: each image's listing is, byte for byte, the listing
// of the LNX that packs the same disk, from a file and from a pipe; damage ends the image
// with one line that says where, and a warning still writes the listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/collection_run.h"
#include "support/corpus.h"
#include "support/disk_image_builder.h"

namespace {

std::string extensionOf(DiskKind kind) {
  return kind == DiskKind::D64 ? "d64" : kind == DiskKind::D71 ? "d71" : "d81";
}

std::string placeText(SectorPlace place) { return std::to_string(place.track) + "/" + std::to_string(place.sector); }

DiskOptions shaped(const DiskShape& shape) {
  DiskOptions options;
  options.shape = shape;
  return options;
}

// Songs with texts and companions, a song whose text runs over many sectors, a name with
// a leading backslash and dots inside, a file that is no song: more than one directory
// sector's entries.
std::vector<ArchiveFile> diskFiles() {
  std::vector<ArchiveFile> files = {
      fileOf("AXEL.MUS", songData({"AXEL", "BY THE TESTS", "\xC0\xC0\xDD LINE"}, 2000)),
      patternFile("AXEL.STR", 1152),
      fileOf("\\BRAND6-1.MUS", songData({"BRANDENBURG 6", "FIRST PART"}, 8164)),
      patternFile("\\BRAND6-1.WDS", 700),
      fileOf("HORA.RMX.MUS", songData({"HORA", "", "REMIX", "4", "5", "6"}, 254 * 7 - 3)),
      patternFile("PLAYER", 28795),
      fileOf("SIXTEEN BYTES.MUS", songData({}, 300)),
      patternFile("SIXTEEN BYTES.PI", 10),
      fileOf("Z.MUS", songData({"LAST"}, 254)),
      patternFile("Z.PIC", 2000),
  };
  return files;
}

struct Twin {
  std::string what;
  DiskKind kind;
  Bytes image;
  Bytes lnx;
};

// The images and their LNX: the real ones packed by cbmconvert, every shape of the
// builder's beside the builder's LNX of the same files, and each kind written by
// cbmconvert and packed again by it.
std::vector<Twin> twins(const TempDir& scratch) {
  std::vector<Twin> out;
  const bool tool = haveCbmconvert();
  for (const std::string real : {"stereoplayer105.d64", "mus-player.d64"}) {
    const std::filesystem::path image = corpusFolder() / "d64" / real;
    if (!tool || !std::filesystem::exists(image)) continue;
    const std::string lnx = scratch.file(real + ".lnx");
    EXPECT_TRUE(runQuietly("cbmconvert -d -L '" + lnx + "' '" + image.string() + "'")) << real;
    out.push_back({real, DiskKind::D64, readFileBytes(image), readFileBytes(lnx)});
  }
  const std::vector<ArchiveFile> files = diskFiles();
  const Bytes builtLnx = lnxArchive(files);
  for (const DiskShape& shape : std::vector<DiskShape>{{DiskKind::D64, 35, false},
                                                       {DiskKind::D64, 35, true},
                                                       {DiskKind::D64, 40, false},
                                                       {DiskKind::D64, 40, true},
                                                       {DiskKind::D71, 70, false},
                                                       {DiskKind::D71, 70, true},
                                                       {DiskKind::D81, 80, false},
                                                       {DiskKind::D81, 80, true}})
    out.push_back({"built " + extensionOf(shape.kind) + "/" + std::to_string(shape.tracks) +
                       (shape.errorBytes ? "+errors" : ""),
                   shape.kind, diskImage(files, shaped(shape)).image, builtLnx});
  if (tool) {
    for (const auto& [kind, option] :
         {std::pair{DiskKind::D64, "-D4"}, {DiskKind::D71, "-D7"}, {DiskKind::D81, "-D8"}}) {
      const std::string image = scratch.file("tool." + extensionOf(kind));
      const std::string lnx = scratch.file("tool-" + extensionOf(kind) + ".lnx");
      EXPECT_TRUE(cbmconvertImageAndLnx(files, scratch.path, option, image, lnx)) << option;
      out.push_back({"cbmconvert " + extensionOf(kind), kind, readFileBytes(image), readFileBytes(lnx)});
    }
  }
  return out;
}

TEST(DiskImageListings, AreTheListingsOfTheLnxThatPacksTheSameDisk) {
  TempDir scratch;
  const std::vector<Twin> all = twins(scratch);
  ASSERT_GE(all.size(), 8u);
  for (const Twin& twin : all) {
    for (const std::string format : {"-s", "-l"}) {
      for (const std::string style : {"", "--utf8"}) {
        TempDir dir;
        const std::string image = "Stereo Player." + extensionOf(twin.kind);
        writeFileBytes(dir.file(image), twin.image);
        writeFileBytes(dir.file("twin.lnx"), twin.lnx);
        std::vector<std::string> args = {format, image, "twin.lnx"};
        if (!style.empty()) args.insert(args.begin(), style);
        const SplitResult run = musdirIn(dir.path, args);
        const std::string what = twin.what + " " + format + " " + style;
        EXPECT_EQ(run.exitStatus, 0) << what << ": " << run.errors;
        EXPECT_EQ(run.errors, "") << what;
        const std::string letter = format == "-s" ? "S" : "L";
        const Bytes lnxListing = readFileBytes(dir.file("twin.L" + letter));
        EXPECT_EQ(readFileBytes(dir.file("Stereo Player.D" + letter)), lnxListing) << what;
        EXPECT_FALSE(lnxListing.empty()) << what;

        std::vector<std::string> piped = {format, "-c", "--kind=" + extensionOf(twin.kind), "-"};
        if (!style.empty()) piped.insert(piped.begin(), style);
        const SplitResult fromPipe = musdirIn(dir.path, piped, twin.image);
        EXPECT_EQ(fromPipe.exitStatus, 0) << what << " from a pipe: " << fromPipe.errors;
        EXPECT_EQ(bytesOf(fromPipe.output), lnxListing) << what << " from a pipe";
      }
    }
  }
}

TEST(DiskImageListings, TakeTheirKindFromTheExtensionInAnyCaseOrFromKind) {
  const Bytes image = diskImage(diskFiles()).image;
  TempDir dir;
  writeFileBytes(dir.file("a.D64"), image);
  writeFileBytes(dir.file("b.image"), image);
  writeFileBytes(dir.file("c.D81"), diskImage(diskFiles(), shaped({DiskKind::D81, 80, false})).image);
  const SplitResult run = musdirIn(dir.path, {"-s", "--kind=d64", "a.D64", "b.image", "c.D81"});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(readFileBytes(dir.file("a.DS")), readFileBytes(dir.file("b.DS")));
  EXPECT_EQ(readFileBytes(dir.file("a.DS")), readFileBytes(dir.file("c.DS")));
  // A folder's images are found by their extensions, as its archives are.
  const SplitResult folder = musdirIn(dir.path, {"-l", "-o", dir.path, "."});
  EXPECT_EQ(folder.exitStatus, 0) << folder.errors;
  EXPECT_TRUE(fileExists(dir.file("a.DL")));
  EXPECT_TRUE(fileExists(dir.file("c.DL")));
  EXPECT_FALSE(fileExists(dir.file("b.DL")));
}

// Each damaged form: one line that says what was found where, exit status 1, no listing
// left, and the next image of the collection still catalogued.
TEST(DiskImageListings, DamageEndsTheImageWithOneLineAndNoListing) {
  struct Case {
    std::string what;
    DiskShape shape;
    std::string format;
    std::function<void(BuiltDisk&)> damage;
    std::string line;  // after "musdir: x.EXT: "
  };
  const DiskShape d64{};
  const std::vector<Case> cases = {
      {"the directory loops", d64, "-s", [](BuiltDisk& d) { setLink(d, d.directory[1], d.directory[0]); },
       "the directory's sector 18/4 links back to 18/1"},
      {"the directory leaves the disk",
       {DiskKind::D64, 40, true},
       "-s",
       [](BuiltDisk& d) {
         setLink(d, d.directory[0], {41, 0});
       },
       "the directory's sector 18/1 links to 41/0, which the disk does not have"},
      {"the D81 header names a directory off the disk",
       {DiskKind::D81, 80, false},
       "-s",
       [](BuiltDisk& d) {
         setLink(d, {40, 0}, {40, 40});
       },
       "the header at 40/0 names the directory at 40/40, which the disk does not have"},
      {"a song's chain loops",
       {DiskKind::D71, 70, false},
       "-l",
       [](BuiltDisk& d) { setLink(d, d.chains[0][2], d.chains[0][0]); },
       "AXEL.MUS: its sector 1/20 links back to 1/0"},
      {"a song's chain leaves the disk", d64, "-l",
       [](BuiltDisk& d) {
         setLink(d, d.chains[2][1], {18, 30});
       },
       "\\BRAND6-1.MUS: its sector 1/14 links to 18/30, which the disk does not have"},
      {"a song starts off the disk",
       {DiskKind::D81, 80, true},
       "-l",
       [](BuiltDisk& d) { setEntryByte(d, 0, 3, 0); },
       "AXEL.MUS: its chain starts at 0/0, which the disk does not have"},
      {"an image cut short", d64, "-s", [](BuiltDisk& d) { d.image.resize(d.image.size() - 256); },
       "not a disk image (174,592 bytes)"},
      {"an image too long",
       {DiskKind::D81, 80, true},
       "-l",
       [](BuiltDisk& d) { d.image.push_back(0); },
       "not a disk image (822,401 bytes)"},
  };
  for (const Case& c : cases) {
    BuiltDisk disk = diskImage(diskFiles(), shaped(c.shape));
    c.damage(disk);
    const std::string name = "x." + extensionOf(c.shape.kind);
    TempDir dir;
    writeFileBytes(dir.file(name), disk.image);
    writeFileBytes(dir.file("y.d64"), diskImage(diskFiles()).image);
    const SplitResult run = musdirIn(dir.path, {c.format, name, "y.d64"});
    EXPECT_EQ(run.exitStatus, 1) << c.what;
    EXPECT_EQ(run.errors, "musdir: " + name + ": " + c.line + "\n") << c.what;
    const std::string letter = c.format == "-s" ? "S" : "L";
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{name, "y.D" + letter, "y.d64"})) << c.what;

    const SplitResult piped =
        musdirIn(dir.path, {c.format, "-c", "--kind=" + extensionOf(c.shape.kind), "-"}, disk.image);
    EXPECT_EQ(piped.exitStatus, 1) << c.what << " from a pipe";
    EXPECT_EQ(piped.errors, "musdir: -: " + c.line + "\n") << c.what << " from a pipe";
    EXPECT_EQ(piped.output, "") << c.what << " from a pipe";
  }
}

// A chain of other than its block count, and a sector the error bytes mark: a warning
// each, exit status 1, and the listing written from the sectors as they are.
TEST(DiskImageListings, WarningsStillWriteTheListing) {
  std::vector<ArchiveFile> files = diskFiles();
  files[0].blocks = 9;
  BuiltDisk disk = diskImage(files, shaped({DiskKind::D64, 35, true}));
  setErrorByte(disk, disk.chains[2][0], 23);
  TempDir dir;
  writeFileBytes(dir.file("w.d64"), disk.image);
  const SplitResult run = musdirIn(dir.path, {"-l", "w.d64"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errors,
            "musdir: w.d64: warning: AXEL.MUS: its chain holds 8 sectors, the directory says 9 blocks\n"
            "musdir: w.d64: warning: the error bytes mark sector " +
                placeText(disk.chains[2][0]) + " unreadable (code 23), read as stored; it holds \\BRAND6-1.MUS\n");
  ASSERT_TRUE(fileExists(dir.file("w.DL")));
  // The listing shows the directory's count; the text is the chain's.
  const std::string listing = textOf(readFileBytes(dir.file("w.DL")));
  EXPECT_NE(listing.find("   9  AXEL"), std::string::npos) << listing;
  EXPECT_NE(listing.find("BY THE TESTS"), std::string::npos) << listing;
  // The Short listing reads no chain, and so finds neither.
  const SplitResult shortRun = musdirIn(dir.path, {"-s", "w.d64"});
  EXPECT_EQ(shortRun.exitStatus, 0) << shortRun.errors;
}

// Directory art: entries whose names draw a picture and whose sectors and sizes mean
// nothing are listed by their names only, and their chains are never followed.
TEST(DiskImageListings, DirectoryArtIsNeverFollowed) {
  std::vector<ArchiveFile> files = diskFiles();
  files.push_back(patternFile("\xB0\xC0\xC0\xC0\xAE", 1));
  files.push_back(patternFile("\xDD  MUSIC DISK  \xDD", 1));
  BuiltDisk disk = diskImage(files);
  for (std::size_t k = 10; k < 12; ++k) {
    setEntryByte(disk, k, 2, 0x80);  // DEL
    setEntryByte(disk, k, 3, 99);    // a track no disk has
    setEntryByte(disk, k, 30, 0xFF);
    setEntryByte(disk, k, 31, 0xFF);
  }
  TempDir dir;
  writeFileBytes(dir.file("art.d64"), disk.image);
  const SplitResult run = musdirIn(dir.path, {"-l", "art.d64"});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_TRUE(fileExists(dir.file("art.DL")));
}

}  // namespace
