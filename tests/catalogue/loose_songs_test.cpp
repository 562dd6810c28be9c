#include "catalogue/loose_songs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "catalogue/data_pass.h"
#include "catalogue/entries.h"
#include "catalogue/one_archive.h"
#include "listing/shown_name.h"
#include "listing/writer.h"
#include "platform/folder_files.h"
#include "platform/folder_walk.h"
#include "platform/sha256.h"
#include "support/archive_builder.h"
#include "support/corpus.h"
#include "support/expected_songs.h"
#include "support/failure.h"
#include "support/in_process_run.h"
#include "support/process.h"
#include "support/read_count.h"
#include "support/same_text.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

// The regular files of one folder as the walk finds them: their names only.
std::vector<std::string> walkedNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const WalkedFolder& walked : walkFolder(folder))
    if (walked.err == 0 && walked.below.empty()) names = walked.names;
  return names;
}

struct FolderListing {
  Bytes listing;
  SongFolder folder;
};

// The folder catalogued as a run catalogues it, its listing written to a file.
FolderListing listFolder(const std::string& path, ListingLayout format, bool utf8 = false) {
  FolderListing result;
  SongFolder& folder = result.folder;
  folder.path = path;
  folder.fd = openFolder(path);
  TempDir out;
  ListingFile listing = listingOn(OpenedListing{::open(out.file("x").c_str(), O_RDWR | O_CREAT, 0644), {}});
  catalogueSongFolder(
      folder, walkedNames(path), listing,
      {.layout = format, .style = utf8 ? ListingStyle::Utf8 : ListingStyle::Dos, .dosEntryLimit = false});
  closeSongFolder(folder);
  result.listing = readFileBytes(out.file("x"));
  return result;
}

// The folder's catalogue once the data pass has run over it: entry k is folder.songs[k].
Catalogue passedFolder(SongFolder& folder, const std::string& path) {
  folder.path = path;
  folder.fd = openFolder(path);
  Catalogue catalogue = readSongFolder(folder, walkedNames(path), false);
  BlockStream none;
  runDataPass(catalogue, Gathering{.texts = true}, none, nullptr, false, looseSongReader(folder));
  return catalogue;
}

void writeFiles(const TempDir& dir, const std::vector<ArchiveFile>& files) {
  for (const ArchiveFile& file : files) writeFileBytes(dir.file(textOf(file.name)), file.data);
}

// Songs and companions whose names an archive could hold: sizes around the block edges
// (1, 253, 254, 255, 508 bytes), one of 129 blocks, one whose text has no end, names
// holding bytes below the dot and names that are stems of others.
std::vector<ArchiveFile> twinFiles() {
  return {
      fileOf("AXEL F.MUS", songData({"AXEL F", "HAROLD FALTERMEYER", "", "", "LINE 5"}, 3000)),
      fileOf("AXEL F.STR", songData({"RIGHT HALF"})),
      fileOf("AXEL.MUS", songData({"A SHORT ONE"}, 253)),
      fileOf("AXEL-2.MUS", songData({"BELOW THE DOT"}, 254)),
      fileOf("AXEL-2.WDS", Bytes(40, 'W')),
      fileOf("B.MUS", songData({"EXACTLY TWO", "BLOCKS"}, 508)),
      fileOf("B.PIC", Bytes(300, 'P')),
      fileOf("C.MUS", Bytes{0x01}),
      fileOf("D.MUS", songData({"ONE OVER"}, 255)),
      // A text that runs to the file's last byte, which the cut leaves out.
      fileOf("E.MUS", songFileBytes({.voiceLengths = {0, 0, 1}, .voices = {'O'}, .text = bytesOf("CUT SHORT")})),
      fileOf("LONGEST SONG.MUS", songData({"TWELVE", "LETTERS"}, 129 * 254)),
      fileOf("LONGEST SONG.STR", Bytes(10, 'S')),
      fileOf("NOTES.TXT", Bytes(20, 'T')),
  };
}

// Where every name is one an archive could hold, the folder's listing is byte for byte
// that of an LNX holding the same files under the same names.
TEST(LooseSongs, ListAsAnLnxOfTheSameFilesDoes) {
  TempDir dir;
  const std::vector<ArchiveFile> files = twinFiles();
  writeFiles(dir, files);
  for (const ListingLayout format : {ListingLayout::Short, ListingLayout::Long}) {
    const InProcessOutcome twin = catalogueInProcess(lnxArchive(files), ArchiveKind::LNX, format);
    ASSERT_EQ(twin.end, InProcessEnd::Listing) << describe(twin);
    EXPECT_PRED_FORMAT2(sameText, textOf(listFolder(dir.path, format).listing), textOf(twin.listing));
  }
}

// The block values as a 1541 disk or an LNX writer stores them, around the edges.
TEST(LooseSongs, BlockValuesAreThoseOfAnArchiveWriter) {
  struct Case {
    std::size_t size;
    int blocks;
    int last;
  };
  // 0 bytes: no block, and cbmconvert stores 0 as the last block's value.
  const Case cases[] = {{0, 0, 0},   {1, 1, 2},     {253, 1, 254},    {254, 1, 255},
                        {255, 2, 2}, {508, 2, 255}, {40000, 158, 123}};
  TempDir dir;
  for (const Case& c : cases) writeFileBytes(dir.file("S" + std::to_string(c.size) + ".mus"), Bytes(c.size, 'x'));
  SongFolder folder;
  folder.path = dir.path;
  folder.fd = openFolder(dir.path);
  const Catalogue catalogue = readSongFolder(folder, walkedNames(dir.path), false);
  ::close(folder.fd);
  ASSERT_EQ(folder.songs.size(), std::size(cases));
  for (std::size_t k = 0; k < folder.songs.size(); ++k) {
    const std::size_t size = folder.songs[k].size;
    const Case* c = std::find_if(std::begin(cases), std::end(cases), [&](const Case& x) { return x.size == size; });
    ASSERT_NE(c, std::end(cases));
    EXPECT_EQ(catalogue.entries[k].blocks, c->blocks) << size;
    EXPECT_EQ(catalogue.entries[k].lastBlockBytes, c->last) << size;
  }
}

// A host's names in the listing: whole, in the listing's characters, in the order of the
// names as shown; companions of any case.
TEST(LooseSongs, NamesComeAsTheHostHasThemInTheirShownOrder) {
  struct Case {
    std::string file;
    std::string cp437;  // the Short line in code page 437
    std::string utf8;   // and in UTF-8, without its line end
  };
  const Case cases[] = {
      {"A_Very_Long_Song_Name.mus", "   1  A_Very_Long_Song_Name .MUS.STR        ",
       "   1  A_Very_Long_Song_Name .MUS.STR        "},
      {"Angie_A.MUS", "   1  Angie_A      .MUS.STR.WDS.PIC", "   1  Angie_A      .MUS.STR.WDS.PIC"},
      {"angie_b.Mus", "   1  angie_b      .MUS            ", "   1  angie_b      .MUS            "},
      {"caf\xC3\xA9.mus", "   1  caf\x82         .MUS            ", "   1  café         .MUS            "},
      {"\xE2\x82\xACuro.mus", "   1  ?uro         .MUS            ", "   1  €uro         .MUS            "},
      {"bad\xFF"
       "byte.mus",
       "   1  bad?byte     .MUS            ", "   1  bad?byte     .MUS            "},
      {"twelve_chars.mus", "   1  twelve_chars .MUS            ", "   1  twelve_chars .MUS            "},
      {"\xC3\xA9t\xC3\xA9_\xC3\xA0_Paris_\xC3\xA9t\xC3\xA9.mus",
       "   1  \x82t\x82_\x85_Paris_\x82t\x82 .MUS            ", "   1  été_à_Paris_été .MUS            "},
  };
  TempDir dir;
  for (const Case& c : cases) writeFileBytes(dir.file(c.file), songData({"X"}));
  // Companions of other cases, and names that are none.
  for (const char* other : {"A_VERY_LONG_SONG_NAME.STR", "ANGIE_A.str", "angie_a.Wds", "Angie_A.PIC",
                            "angie_b.str.bak", "angie_bb.str", "Angie_A.mus.STR"})
    writeFileBytes(dir.file(other), Bytes(5, 'c'));
  // No song: a folder, a link, and a listing of this folder.
  std::filesystem::create_directory(dir.file("folder.mus"));
  std::filesystem::create_symlink(dir.file("Angie_A.MUS"), dir.file("link.mus"));
  writeFileBytes(dir.file("x.FS"), bytesOf("   1  OLD          .MUS\r\n"));

  for (const bool utf8 : {false, true}) {
    std::vector<const Case*> order;
    for (const Case& c : cases) order.push_back(&c);
    // The order of the shown names with ".MUS" behind them, as bytes.
    std::sort(order.begin(), order.end(), [utf8](const Case* a, const Case* b) {
      return (utf8 ? a->utf8 : a->cp437).substr(6) < (utf8 ? b->utf8 : b->cp437).substr(6);
    });
    std::string expected;
    for (const Case* c : order) expected += (utf8 ? c->utf8 + "\n" : c->cp437 + "\r\n");
    EXPECT_PRED_FORMAT2(sameText, textOf(listFolder(dir.path, ListingLayout::Short, utf8).listing), expected)
        << (utf8 ? "UTF-8" : "code page 437");
  }
}

TEST(LooseSongs, ShownNamesTakeEachCharacterOrAQuestionMark) {
  struct Case {
    std::string host;
    std::string cp437;
    std::string utf8;
  };
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"\xC3\xA9\xC3\x9F\xC2\xA3\xC2\xBD", "\x82\xE1\x9C\xAB", "\xC3\xA9\xC3\x9F\xC2\xA3\xC2\xBD"},  // é ß £ ½
      {"\xE2\x94\x80\xE2\x98\xBA", "\xC4\x01", "\xE2\x94\x80\xE2\x98\xBA"},                          // ─ ☺
      {"\xF0\x9F\x8E\xB5", "?", "\xF0\x9F\x8E\xB5"},                                                 // an emoji
      {"a\nb\x1B", "a\nb\x1B",
       "a\xE2\x97\x99"
       "b\xE2\x86\x90"},                           // control characters: glyphs in UTF-8
      {"\xFF\xC3", "??", "??"},                    // no UTF-8 at all, a character cut short
      {"\xC0\xAF\xED\xA0\x80", "?????", "?????"},  // an overlong form, a surrogate
      {"\x80x", "?x", "?x"},                       // a stray continuation byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textOf(shownName(bytesOf(c.host), false)), c.cp437) << c.host;
    EXPECT_EQ(textOf(shownName(bytesOf(c.host), true)), c.utf8) << c.host;
  }
  EXPECT_EQ(shownCharacters(bytesOf("\xC3\xA9t\xC3\xA9"), true), 3u);
  EXPECT_EQ(shownCharacters(bytesOf("\x82t\x82"), false), 3u);
}

// An empty song is one of 0 blocks with an empty text; a song longer than a run holds is
// listed by its size, its text looked for in the first 129 blocks only.
TEST(LooseSongs, EmptyAndOverlongSongsAreListed) {
  TempDir dir;
  writeFileBytes(dir.file("EMPTY.MUS"), {});
  Bytes big = songData({"FOUND IN TIME"}, 1000);
  big.resize(40000, 0);
  writeFileBytes(dir.file("BIG.MUS"), big);
  // Voice lengths that put the mark right behind the limit: no text within it.
  Bytes late = Bytes(40000, 0x20);
  late[2] = 0xF7, late[3] = 0x7F, late[4] = late[5] = late[6] = late[7] = 0;
  writeFileBytes(dir.file("LATE.MUS"), late);
  const FolderListing listed = listFolder(dir.path, ListingLayout::Long);
  // A song's line, then its four other lines of text, all blank here, and the blank line
  // between songs.
  const auto withBlankLines = [](const std::string& line) {
    std::string entry = line + "\r\n";
    for (int k = 0; k < 4; ++k) entry += std::string(40, ' ') + "\r\n";
    return entry + "\r\n";
  };
  EXPECT_PRED_FORMAT2(sameText, textOf(listed.listing),
                      withBlankLines(" 158  BIG          .MUS                 FOUND IN TIME") +
                          withBlankLines("   0  EMPTY        .MUS                 ") +
                          withBlankLines(" 158  LATE         .MUS                 "));
  ASSERT_EQ(listed.folder.songs.size(), 3u);
  EXPECT_EQ(listed.folder.cutShort, (std::vector<std::size_t>{0, 2}));
}

// A Short listing needs the songs' sizes only, and reads none of their bytes; a Long one
// reads each song as far as its text, not to the end of its file.
TEST(LooseSongs, SongsAreReadOnlyAsFarAsTheListingNeeds) {
  if (bytesReadByThisThread() < 0) GTEST_SKIP() << "/proc/thread-self/io gives no count of the bytes read";
  TempDir dir;
  constexpr int SONGS = 20;
  constexpr std::size_t SIZE = 30000;
  for (int k = 0; k < SONGS; ++k)
    writeFileBytes(dir.file("S" + std::to_string(k) + ".MUS"), songData({"TUNE"}, SIZE));
  const std::vector<std::string> names = walkedNames(dir.path);
  const auto bytesReadListing = [&](ListingLayout format) {
    SongFolder folder;
    folder.path = dir.path;
    folder.fd = openFolder(dir.path);
    ListingFile listing = listingOn(OpenedListing{::open(dir.file("x.FL").c_str(), O_RDWR | O_CREAT, 0644), {}});
    // Less what reading the count itself reads.
    const long long first = bytesReadByThisThread();
    const long long before = bytesReadByThisThread();
    catalogueSongFolder(folder, names, listing, {.layout = format, .dosEntryLimit = false});
    const long long read = bytesReadByThisThread() - before - (before - first);
    closeSongFolder(folder);
    return read;
  };
  EXPECT_EQ(bytesReadListing(ListingLayout::Short), 0);
  // Each song's text ends in its first block; one read of the read-ahead at most a song.
  const long long longRead = bytesReadListing(ListingLayout::Long);
  EXPECT_GT(longRead, 0);
  EXPECT_LE(longRead, SONGS * 4096);
}

// A song that cannot be read fails its folder and is named; so is one whose voice lengths
// do not add up, as in an archive.
TEST(LooseSongs, AFailingSongIsNamed) {
  TempDir dir;
  writeFileBytes(dir.file("A.MUS"), songData({"FINE"}));
  Bytes wrapped = songData({"WRAPS"});
  // Voice lengths whose sum wraps below 1.
  wrapped[2] = wrapped[4] = 0xF0, wrapped[3] = wrapped[5] = 0x7F;
  writeFileBytes(dir.file("B.MUS"), wrapped);
  SongFolder folder;
  EXPECT_EQ(failureOf([&] { passedFolder(folder, dir.path); }), 5);
  EXPECT_EQ(failingPath(folder), dir.file("B.MUS"));
  EXPECT_EQ(folder.openErr, 0);
  closeSongFolder(folder);

  std::filesystem::remove(dir.file("B.MUS"));
  SongFolder gone;
  gone.path = dir.path;
  gone.fd = openFolder(dir.path);
  Catalogue catalogue = readSongFolder(gone, walkedNames(dir.path), false);
  std::filesystem::remove(dir.file("A.MUS"));  // gone since the folder was read
  BlockStream none;
  EXPECT_EQ(failureOf([&] {
              runDataPass(catalogue, Gathering{.texts = true}, none, nullptr, false, looseSongReader(gone));
            }),
            76);
  EXPECT_EQ(failingPath(gone), dir.file("A.MUS"));
  EXPECT_EQ(gone.openErr, ENOENT);
  closeSongFolder(gone);
}

// The corpus's real loose songs give the texts an independent reader finds for the files
// put in an archive, and the corpus's folder of names an archive could hold gives the
// listing of its LNX twin.
TEST(LooseSongs, CorpusFoldersGiveTheirExpectedTexts) {
  const std::filesystem::path corpus = corpusFolder();
  if (!std::filesystem::is_directory(corpus / "mus"))
    GTEST_SKIP() << "no corpus folder " << (corpus / "mus").string() << " (MUSDIR_CORPUS can name the corpus folder)";
  const auto expected = readExpectedSongs((corpus / "expected" / "song-texts.json").string());
  int checked = 0;
  for (const auto& item : std::filesystem::directory_iterator(corpus / "mus")) {
    SongFolder folder;
    const Catalogue catalogue = passedFolder(folder, item.path().string());
    for (std::size_t k = 0; k < folder.songs.size(); ++k) {
      const std::string name = "mus/" + item.path().filename().string() + "/" + folder.songs[k].file;
      const auto found = expected.find(name);
      ASSERT_NE(found, expected.end()) << name;
      EXPECT_EQ(catalogue.entries[k].blocks, found->second.blocks) << name;
      EXPECT_EQ(catalogue.entries[k].lastBlockBytes, found->second.lastBlockBytes) << name;
      for (std::size_t line = 0; line < MAX_TEXT_LINES; ++line)
        EXPECT_EQ(hexOf(textLine(catalogue.texts[k], line)), found->second.linesHex[line])
            << name << " line " << line + 1;
      ++checked;
    }
    closeSongFolder(folder);
  }
  EXPECT_EQ(checked, 18);
}

}  // namespace

namespace {

// What sha256sum says of the bytes, read from its standard input.
std::string sha256sumOf(const Bytes& bytes) {
  return runProgramIn("/", bytes, "/usr/bin/sha256sum", 20000).output.substr(0, 64);
}

std::string hexOf(const Sha256Digest& digest) {
  static const char HEX[] = "0123456789abcdef";
  std::string text;
  for (Byte b : digest) text += {HEX[b >> 4], HEX[b & 0xF]};
  return text;
}

TEST(LooseSongs, DigestsAreOfEachWholeFileWhateverItsLength) {
  TempDir dir;
  // A file of one byte, one longer than any byte string, one with a companion.
  const std::vector<ArchiveFile> files = {
      fileOf("a.mus", Bytes{0x41}),
      fileOf("b.mus", joined({songData({"LONGER THAN A BYTE STRING"}), Bytes(40000, 0x5A)})),
      fileOf("c.mus", songData({"C"}, 300)),
      fileOf("c.str", Bytes(30, 0x45)),
  };
  writeFiles(dir, files);
  SongFolder folder;
  folder.path = dir.path;
  folder.fd = openFolder(dir.path);
  Catalogue catalogue = readSongFolder(folder, walkedNames(dir.path), false);
  BlockStream none;
  runDataPass(catalogue, Gathering{.texts = true, .digests = true}, none, nullptr, false, looseSongReader(folder));
  closeSongFolder(folder);
  ASSERT_EQ(catalogue.digests.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(catalogue.digests[k].bytes, static_cast<std::int64_t>(files[k].data.size())) << k;
    EXPECT_EQ(hexOf(catalogue.digests[k].sha256), sha256sumOf(files[k].data)) << k;
  }
  EXPECT_EQ(textOf(textLine(catalogue.texts[1], 0)), "LONGER THAN A BYTE STRING");
}

}  // namespace
