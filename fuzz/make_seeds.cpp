// Writes the starting inputs of the fuzz harnesses: archives of both kinds and disk images, sound and
// damaged, each behind its byte of kind and format, and key scripts for the line editor.
// With a second argument, the archives and songs of that folder are taken in as well.
//   make_seeds OUT_DIR [CORPUS_DIR]   writes OUT_DIR/archive/* and OUT_DIR/line_editor/*
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/disk_image_builder.h"
#include "support/song_builder.h"

namespace fs = std::filesystem;

namespace {

// Bit 0 is the kind and bit 1 the format, as fuzz_archive reads them. Bits 2 and 3 stay clear, so
// a seed behind one of these is not taken for a disk image and does not run the index.
constexpr Byte LNX_SHORT = 0, ARK_SHORT = 1, LNX_LONG = 2, ARK_LONG = 3;

int written = 0;

// The folder must exist, since an ofstream creates none; main makes both beforehand. A seed of the
// same name is overwritten, so names must differ within a folder.
void writeSeed(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ++written;
}

// The harness strips this first byte again. An empty archive still gives a seed of one byte, which
// gets past the harness's return on empty input.
Bytes selected(Byte selector, const Bytes& archive) {
  Bytes seed = {selector};
  seed.insert(seed.end(), archive.begin(), archive.end());
  return seed;
}

// Each archive in both formats.
void archiveSeed(const fs::path& dir, const std::string& name, bool ark, const Bytes& archive) {
  writeSeed(dir, name + "-short", selected(ark ? ARK_SHORT : LNX_SHORT, archive));
  writeSeed(dir, name + "-long", selected(ark ? ARK_LONG : LNX_LONG, archive));
}

// The stream-buffer iterators take the bytes raw, white space included. A file that cannot be
// opened reads as empty.
Bytes readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes cut(Bytes bytes, std::size_t length) {
  if (bytes.size() > length) bytes.resize(length);
  return bytes;
}

// A directory whose fields are written as given, behind a sound lead-in.
Bytes lnxWithFields(const std::vector<std::string>& fields) {
  // Only the directory is built: no file data follows the padding, whatever block counts the
  // fields claim.
  Bytes directory = lnxLeadIn(94);
  directory.push_back(0x0D);
  for (const std::string& field : fields) {
    Bytes f = lnxField(field);
    directory.insert(directory.end(), f.begin(), f.end());
  }
  return padToBlocks(directory);
}

// A song whose voice lengths add up to `sum` (mod 65,536) and whose text has no 0 byte.
Bytes wrappingSong(int sum, std::size_t size) {
  Bytes song = songData({"WRAP"}, size);
  // The whole sum goes into the first of three 16-bit values, low byte first, and the other two
  // are 0. For example 65,529 is 0xFFF9, so song[2] becomes 0xF9 and song[3] 0xFF.
  const int a = sum & 0xFFFF, b = 0, c = 0;
  song[2] = static_cast<Byte>(a & 0xFF);
  song[3] = static_cast<Byte>(a >> 8);
  song[4] = song[5] = static_cast<Byte>(b);
  song[6] = song[7] = static_cast<Byte>(c);
  song.pop_back();  // the text's 0 byte
  return song;
}

void archiveSeeds(const fs::path& dir) {
  // The pattern files cover both ends of a block: 2 * 254 - 7 = 501 bytes leave the second block 7
  // short, while 5 * 254 fills five blocks exactly.
  const std::vector<ArchiveFile> typical = {fileOf("TUNE.MUS", songData({"TUNE", "BY A TEST"}, 10 * 254 - 30)),
                                            patternFile("TUNE.STR", 2 * 254 - 7), patternFile("DEMO.PRG", 5 * 254)};
  // One stem with several companions, then names at the edges: AB.MUS and A.STRX are equally long
  // with the dot in different places, .MUS has no stem, and tune.mus is in lower case.
  const std::vector<ArchiveFile> companions = {
      fileOf("ZAP.MUS", songData({"ZAP", "TWO", "THREE", "FOUR", "FIVE", "SIX"}, 700)),
      patternFile("ZAP.STR", 300),
      patternFile("ZAP.WDS", 40),
      patternFile("ZAP.PIC", 1000),
      fileOf("AB.MUS", songData({"\x5C\x60\xC0\x22\x80"}, 200)),
      patternFile("A.STRX", 20),
      fileOf(".MUS", songData({"DOT"}, 100)),
      patternFile("tune.mus", 60)};
  archiveSeed(dir, "lnx-typical", false, lnxArchive(typical));
  archiveSeed(dir, "ark-typical", true, arkArchive(typical));
  archiveSeed(dir, "lnx-companions", false, lnxArchive(companions));
  archiveSeed(dir, "ark-companions", true, arkArchive(companions));
  archiveSeed(dir, "empty", false, {});
  archiveSeed(dir, "ark-empty", true, {});
  archiveSeed(dir, "lnx-no-zeros", false, Bytes(254, 'A'));
  archiveSeed(dir, "lnx-zeros-at-end", false, [] {
    Bytes b(254, 'A');
    b[251] = b[252] = b[253] = 0;
    return b;
  }());
  // The counts and directory sizes set from here on disagree with the three files of `typical`,
  // one value at a time, so that each disagreement is a seed of its own.
  LnxOptions more;
  more.entryCount = 9;
  archiveSeed(dir, "lnx-more-entries", false, lnxArchive(typical, more));
  LnxOptions none;
  none.entryCount = 0;
  archiveSeed(dir, "lnx-no-entries", false, lnxArchive(typical, none));
  LnxOptions smallDirectory;
  smallDirectory.directoryBlocks = 0;
  archiveSeed(dir, "lnx-directory-0", false, lnxArchive(typical, smallDirectory));
  LnxOptions bigDirectory;
  bigDirectory.directoryBlocks = 200;
  archiveSeed(dir, "lnx-directory-200", false, lnxArchive(typical, bigDirectory));
  // 400 bytes end 146 bytes into the second block. The ARK count byte and its three 29-byte slots
  // take 88 bytes, so a cut at 100 keeps the records and loses all file data.
  archiveSeed(dir, "lnx-truncated", false, cut(lnxArchive(typical), 400));
  archiveSeed(dir, "ark-truncated", true, cut(arkArchive(typical), 100));
  // Two leading fields, then four for each entry: name, number, type letter, number. The numbers
  // are spelt in many ways (spaces, hexadecimal, octal, E and D exponents, type marks); &H3 is 3,
  // the number of entries that follow.
  archiveSeed(dir, "lnx-fields", false,
              lnxWithFields({" 1  *LYNX*", "&H3", "A.MUS", " 1E1 ", "P", "12%", "B.MUS", "&O7", "S", " 2.5#", "C.MUS",
                             "3&", "U", "1D2"}));
  // One bad number each: a fraction before the % mark, then 1E309, beyond the range of a double,
  // then 32768 as the entry count, one more than a signed 16-bit value holds.
  archiveSeed(dir, "lnx-bad-mark", false, lnxWithFields({"1", "1", "A.MUS", "1.5%", "P", "2"}));
  archiveSeed(dir, "lnx-huge", false, lnxWithFields({"1", "1", "A.MUS", "1E309", "P", "2"}));
  archiveSeed(dir, "lnx-32768", false, lnxWithFields({"1", "32768", "A.MUS", "1", "P", "2"}));
  // 130 blocks are 33,020 bytes, past 32,767, and the 129 of the next seed are at most 32,766,
  // just below it. The two belong together as the sides of that limit.
  archiveSeed(dir, "lnx-130-blocks", false,
              lnxArchive({patternFile("BIG.PRG", 130 * 254), fileOf("A.MUS", songData({"A"}))}));
  archiveSeed(dir, "lnx-129-blocks", false, lnxArchive({fileOf("BIG.MUS", songData({"BIG"}, 129 * 254 - 3))}));
  // 65,529 is 7 short of 65,536 and 32,760 is 8 short of 32,768, so a small addition to the voice
  // lengths crosses the unsigned wrap in one seed and the signed limit in the other.
  archiveSeed(dir, "lnx-wrap", false, lnxArchive({fileOf("W.MUS", wrappingSong(65529, 3000))}));
  archiveSeed(dir, "lnx-wrap-fail", false, lnxArchive({fileOf("W.MUS", wrappingSong(32760, 3000))}));
  ArchiveFile zero = fileOf("Z.MUS", {});
  archiveSeed(dir, "lnx-zero-block-song", false, lnxArchive({zero}));
  std::vector<ArchiveFile> many;
  for (int i = 0; i < 300; ++i) many.push_back(fileOf("S" + std::to_string(i) + ".MUS", songData({"S"}, 30)));
  archiveSeed(dir, "lnx-300", false, lnxArchive(many));
  // An ARK archive counts its entries in one byte, so 255 is the most it can state. readArkHeader
  // makes (29 * 255 + 1 + 253) / 254 = 30 directory blocks of it.
  many.resize(255);
  archiveSeed(dir, "ark-255", true, arkArchive(many));
  // For a count of 9 readArkHeader works out two directory blocks, where the three files need one;
  // for a count of 0 it still works out one.
  ArkOptions count9;
  count9.entryCount = 9;
  archiveSeed(dir, "ark-count-9", true, arkArchive(typical, count9));
  ArkOptions count0;
  count0.entryCount = 0;
  archiveSeed(dir, "ark-count-0", true, arkArchive(typical, count0));
  // clang-format off
  archiveSeed(dir, "ark-shifted-spaces", true, arkArchive({fileOf("A\xA0" "B.MUS", songData({"AB"}, 90))}));
  // clang-format on
}

// The selector of a disk image (fuzz_archive's diskImageOf): laid over its shape from the
// directory's track on, or (raw) the image as it stands.
Byte diskSelector(const DiskShape& shape, bool raw) {
  // These numbers must stay those of diskImageOf's `shape`, or a seed would be laid over an image
  // of another size.
  const int kind = shape.kind == DiskKind::D64 ? 0 : shape.kind == DiskKind::D71 ? 1 : 2;
  // The 4 is bit 2, which marks a disk image. A 40-track D64 with error bytes gives 4 | 0x20 |
  // 0x40 = 0x64. Bit 1, the format, is left to the caller.
  return static_cast<Byte>(4 | kind << 3 | (shape.errorBytes ? 0x20 : 0) | (shape.tracks == 40 ? 0x40 : 0) |
                           (raw ? 0x80 : 0));
}

// A built image in both formats, as the bytes from its directory's track on, without the
// zeros at their end.
void diskSeed(const fs::path& dir, const std::string& name, const BuiltDisk& disk) {
  // It must be the same sector that diskImageOf copies to. The harness fills the rest with zeros,
  // so dropping the zeros at the end loses nothing, but whatever lies before this track is lost.
  const std::size_t from = sectorOffsetIn(disk.shape, {disk.shape.kind == DiskKind::D81 ? 40 : 18, 0});
  Bytes laid(disk.image.begin() + static_cast<std::ptrdiff_t>(from), disk.image.end());
  while (!laid.empty() && laid.back() == 0) laid.pop_back();
  const Byte selector = diskSelector(disk.shape, false);
  writeSeed(dir, name + "-short", selected(selector, laid));
  // For a disk image the Long format also makes the harness run the index.
  writeSeed(dir, name + "-long", selected(static_cast<Byte>(selector | 2), laid));
}

void diskImageSeeds(const fs::path& dir) {
  // Nine files, because a Commodore directory sector holds eight entries and the directory loop
  // below needs a second sector. The first song is long enough for the six sectors that the chain
  // loop needs.
  const std::vector<ArchiveFile> files = {
      fileOf("TUNE.MUS", songData({"TUNE", "BY A TEST"}, 10 * 254 - 30)),
      patternFile("TUNE.STR", 2 * 254 - 7),
      fileOf("\\ZAP.MUS", songData({"ZAP", "TWO", "THREE", "FOUR", "FIVE", "SIX"}, 700)),
      patternFile("\\ZAP.WDS", 40),
      patternFile("PLAYER", 5 * 254),
      fileOf("A B.MUS", songData({"A B"}, 254)),
      patternFile("A B.PIC", 300),
      fileOf("LAST.MUS", songData({}, 100)),
      patternFile("LAST.STR", 1)};
  for (const DiskShape& shape : std::vector<DiskShape>{{DiskKind::D64, 35, false},
                                                       {DiskKind::D64, 40, true},
                                                       {DiskKind::D71, 70, true},
                                                       {DiskKind::D81, 80, false}}) {
    DiskOptions options;
    options.shape = shape;
    // Files start behind the directory's track because diskSeed keeps nothing before it.
    options.firstFileTrack = shape.kind == DiskKind::D81 ? 41 : 19;
    const std::string name = std::string("disk-") +
                             (shape.kind == DiskKind::D64   ? "d64-"
                              : shape.kind == DiskKind::D71 ? "d71-"
                                                            : "d81-") +
                             std::to_string(shape.tracks) + (shape.errorBytes ? "-errors" : "");
    BuiltDisk disk = diskImage(files, options);
    diskSeed(dir, name, disk);
    // Each kind of damage starts from a fresh copy of the sound disk, so no seed carries two.
    BuiltDisk looped = disk;
    setLink(looped, looped.directory[1], looped.directory[0]);
    diskSeed(dir, name + "-directory-loop", looped);
    BuiltDisk chain = disk;
    // The sixth sector leads back to the third, so whoever follows the links meets sectors 2 to 5
    // again and again and no end.
    setLink(chain, chain.chains[0][5], chain.chains[0][2]);
    diskSeed(dir, name + "-chain-loop", chain);
    if (shape.errorBytes) {
      BuiltDisk marked = disk;
      setErrorByte(marked, marked.chains[2][0], 23);
      setErrorByte(marked, marked.directory[0], 22);
      diskSeed(dir, name + "-marked", marked);
    }
  }
}

void corpusSeeds(const fs::path& dir, const fs::path& corpus) {
  for (const char* kind : {"lnx", "ark"}) {
    const fs::path folder = corpus / kind;
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const bool ark = std::string(kind) == "ark";
      // Corpus archives are written in the Long format only.
      writeSeed(dir, std::string("corpus-") + kind + "-" + entry.path().filename().string(),
                selected(ark ? ARK_LONG : LNX_LONG, readAll(entry.path())));
    }
  }
  // The real disk images as they stand.
  if (fs::is_directory(corpus / "d64"))
    for (const auto& entry : fs::directory_iterator(corpus / "d64"))
      writeSeed(dir, "corpus-d64-" + entry.path().filename().string(),
                selected(static_cast<Byte>(diskSelector({}, true) | 2), readAll(entry.path())));
  // The real songs, with their companions, inside archives of both kinds.
  const fs::path songs = corpus / "mus";
  if (!fs::is_directory(songs)) return;
  for (const auto& player : fs::directory_iterator(songs)) {
    if (!player.is_directory()) continue;
    std::vector<ArchiveFile> files;
    // The order of a directory_iterator is unspecified, so the order of files inside these
    // archives can differ between machines.
    for (const auto& entry : fs::directory_iterator(player.path())) {
      std::string name = entry.path().filename().string();
      for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
      // The name field of an ARK record has 16 bytes; a longer name is left out rather than cut.
      if (name.size() > 16) continue;
      files.push_back(fileOf(name, readAll(entry.path())));
    }
    if (files.empty()) continue;
    const std::string name = "corpus-songs-" + player.path().filename().string();
    archiveSeed(dir, name + "-lnx", false, lnxArchive(files));
    if (files.size() <= 255) archiveSeed(dir, name + "-ark", true, arkArchive(files));
  }
}

// The six leading bytes are passed with their length because a 0 among them would end the string.
// The first script's 0x16, 0x3C, 1, 2 give 3 + 22 = 25 rows, 20 + 60 = 80 columns, and a start at
// row 2, column 3. The script of 300 N runs past the 255-character limit on the smallest screen, 3
// by 20.
void lineEditorSeeds(const fs::path& dir) {
  // rows, columns, start row, start column, options, pause byte, then the keys
  const std::vector<std::string> scripts = {
      std::string("\x16\x3C\x01\x02\x00\xFF", 6) + "songs.lnx\r",
      std::string("\x16\x3C\x01\x02\x01\xFF", 6) + "QSONGSX.LNX\x1b[H\x1b[3~\x1b[F\x1b[D\x1b[D\x7f\r",
      // clang-format off
      std::string("\x16\x3C\x05\x02\x02\x1b", 6) + "AB\x1b\x1b" "CD\x1b[1;5D\x1b[1;5C\x1bOa\x1b[2~XY\x12Z\x0b\x05",
      // clang-format on
      std::string("\x00\x00\x02\x12\x05\x00", 6) + std::string(300, 'N') + "\r",
      // clang-format off
      std::string("\x39\x3C\x10\x01\x08\x00", 6) + "\tA\tB\x09\x09" "C\x1d\x1d\x1c\x1c\x1c\x02\x06\x08\x08\x15",
      // clang-format on
      std::string("\x01\x00\x02\x13\x02\x7f", 6) + "\x1b[[A\x1b[11~\x1b[24~\x1bOP\x1b[Z\x1b[5~\x1b[6~\x1b[1;5H" +
          std::string(40, 'x') + "\x03" + std::string(70, 'y'),
      // clang-format off
      std::string("\x02\x05\x02\x02\x04\x41", 6) + "A\x0e" + std::string(254, 'B') + "CD\x1b[D\x1b[D\x12" "EF",
      // clang-format on
  };
  for (std::size_t i = 0; i < scripts.size(); ++i) writeSeed(dir, "keys-" + std::to_string(i), bytesOf(scripts[i]));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_seeds OUT_DIR [CORPUS_DIR]\n");
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out / "archive");
  fs::create_directories(out / "line_editor");
  archiveSeeds(out / "archive");
  diskImageSeeds(out / "archive");
  // A second argument that is not a folder is passed over without a message, and the built seeds
  // are written all the same.
  if (argc > 2 && fs::is_directory(argv[2])) corpusSeeds(out / "archive", argv[2]);
  lineEditorSeeds(out / "line_editor");
  std::printf("%d seeds in %s\n", written, out.c_str());
  return 0;
}
