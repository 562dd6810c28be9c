#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "archive/block_stream.h"
#include "catalogue/entries.h"
#include "catalogue/data_pass.h"
#include "catalogue/ordering.h"
#include "listing/format.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "platform/sha256.h"
#include "support/entry_name.h"
#include "support/failure.h"
#include "support/process.h"
#include "support/read_count.h"
#include "support/song_builder.h"
#include "support/stream_on_file.h"
#include "support/text_lines.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

// What a Long listing and a Short one have the pass gather.
constexpr Gathering WITH_TEXTS{.texts = true};
constexpr Gathering NO_TEXTS{.texts = false};

// One archived file: its directory values and the bytes that stand in its blocks.
struct Item {
  std::string name;
  int blocks;
  // One more than the number of bytes used in the last block, so a last block holding 46 bytes has
  // the value 47.
  int lastBlockBytes;
  Bytes data;  // filled up with zero bytes to blocks × 254
};

// A song file of `size` bytes: a mark at byte 9 (voice lengths 0, 0, 1), then the text,
// then zero bytes up to the end.
Bytes songFile(const std::string& text, std::size_t size) {
  Bytes data =
      songFileBytes({.loadAddress = 0x1000, .voiceLengths = {0, 0, 1}, .voices = {'O'}, .text = bytesOf(text)});
  // The size is a minimum: a text that already reaches past it keeps its full length.
  if (data.size() < size) data.resize(size, 0);
  return data;
}

// The directory values a writer stores for a file of `size` bytes.
Item songItem(const std::string& name, const Bytes& data) {
  const int blocks = static_cast<int>((data.size() + BLOCK_SIZE - 1) / BLOCK_SIZE);
  // For 300 bytes this gives 2 blocks and 300 - 254 + 1 = 47; for 600 bytes it gives 3 blocks and
  // 600 - 508 + 1 = 93.
  return {name, blocks, static_cast<int>(data.size()) - (blocks - 1) * BLOCK_SIZE + 1, data};
}

// The data blocks of the items written to a file, as they follow an archive's directory,
// and a catalogue whose entries describe them. `tail` follows the last item's blocks.
struct Archive {
  TempDir dir;
  Catalogue catalogue;
  BlockStream stream;

  Archive(const std::vector<Item>& items, const Bytes& tail = {}) {
    Bytes file;
    catalogue = createCatalogue(static_cast<std::int16_t>(items.size()));
    for (std::size_t k = 0; k < items.size(); ++k) {
      const Item& item = items[k];
      Bytes blocks = item.data;
      // The block count decides how much is written, not the data: 700 bytes in 3 blocks are
      // padded to 762, and data longer than its blocks is cut. A negative count, as NEG.PRG has,
      // is taken as 0, because the cast to an unsigned size would make it huge.
      blocks.resize(static_cast<std::size_t>(std::max(item.blocks, 0)) * BLOCK_SIZE, 0);
      file.insert(file.end(), blocks.begin(), blocks.end());
      CatalogueEntry& entry = catalogue.entries[k];
      entry.name = nameOf(item.name);
      entry.blocks = static_cast<std::int16_t>(item.blocks);
      entry.lastBlockBytes = static_cast<std::int16_t>(item.lastBlockBytes);
    }
    file.insert(file.end(), tail.begin(), tail.end());
    writeFileBytes(dir.file("DATA.LNX"), file);
    const int fd = ::open(dir.file("DATA.LNX").c_str(), O_RDONLY);
    // GoogleTest's fatal ASSERT macros cannot be used in a constructor, so a failed open is
    // recorded here and the constructor runs on.
    EXPECT_GE(fd, 0);
    stream = openBlockStream(fd);
  }
  ~Archive() { closeBlockStream(stream); }
};

// The start must not be longer than 80 characters: the subtraction is unsigned and would wrap to a
// huge count.
std::string blankRow(const std::string& start) { return start + std::string(80 - start.size(), ' '); }

TEST(DataPass, TakesSongTextsInLongAndMarksSongsOnly) {
  const Bytes tune = songFile("TUNE LINE 1\rLINE 2", 600);
  // A text without its ending 0 up to the file's last byte, which lies past the cut
  // (the file's length minus one).
  Bytes cutSong = songFile(std::string(291, 'H'), 300);
  cutSong[299] = 'Z';
  const Bytes tail(BLOCK_SIZE, 0x5A);
  Archive archive({{"INTRO.PRG", 3, 10, songFile("NOT A SONG", 700)},
                   songItem("TUNE.MUS", tune),
                   {"TUNE.STR", 2, 5, songFile("STRING TEXT", 400)},
                   songItem("CUT.MUS", cutSong),
                   {"EMPTY.SEQ", 0, 0, {}},
                   {"tune.mus", 1, 100, songFile("SMALL", 99)}},
                  tail);
  Console console = modelConsole(25, 80);
  runDataPass(archive.catalogue, WITH_TEXTS, archive.stream, console);

  const Catalogue& catalogue = archive.catalogue;
  EXPECT_EQ(catalogue.entries[0].flags, 0);
  EXPECT_EQ(catalogue.entries[1].flags, FLAG_SONG | FLAG_STR);
  EXPECT_EQ(catalogue.entries[2].flags, 0);
  EXPECT_EQ(catalogue.entries[3].flags, FLAG_SONG);
  EXPECT_EQ(catalogue.entries[5].flags, 0);
  // A text for each song, in directory order: TUNE.MUS, then CUT.MUS.
  ASSERT_EQ(catalogue.texts.size(), 2u);
  EXPECT_EQ(lineText(catalogue.texts[0], 0), "TUNE LINE 1");
  EXPECT_EQ(lineText(catalogue.texts[0], 1), "LINE 2");
  EXPECT_EQ(lineText(catalogue.texts[1], 0), std::string(290, 'H'));
  // The last song, CUT.MUS, is entry 4 of 6.
  EXPECT_EQ(screenRow(console.screen, 6), blankRow("   2"));
  // Every entry's blocks were read, and no more: the stream stands at the tail.
  EXPECT_EQ(readBlock(archive.stream), tail);
}

TEST(DataPass, ShortFormatKeepsTextsEmptyAndListsASongOfNoBlocks) {
  Archive archive({songItem("TUNE.MUS", songFile("TEXT", 300)), {"NULL.MUS", 0, 0, {}}, {"NULL.WDS", 0, 0, {}}});
  Console console = modelConsole(25, 80);
  runDataPass(archive.catalogue, NO_TEXTS, archive.stream, console);
  EXPECT_EQ(archive.catalogue.entries[0].flags, FLAG_SONG);
  EXPECT_EQ(archive.catalogue.entries[1].flags, FLAG_SONG | FLAG_WDS);
  EXPECT_TRUE(archive.catalogue.texts.empty());
  EXPECT_EQ(screenRow(console.screen, 6), blankRow("   1"));
  EXPECT_EQ(console.screen.cursorRow, 7);
  EXPECT_EQ(console.screen.cursorColumn, 1);
}

TEST(DataPass, SongTextOfAnArchiveCutShortIsEmpty) {
  // The archive ends inside the first entry: the song's blocks arrive as zero bytes.
  Archive archive({{"INTRO.PRG", 2, 10, Bytes(100, 0x41)}, {"GONE.MUS", 2, 100, {}}});
  Console console = modelConsole(25, 80);
  runDataPass(archive.catalogue, WITH_TEXTS, archive.stream, console);
  EXPECT_EQ(archive.catalogue.entries[1].flags, FLAG_SONG);
  ASSERT_EQ(archive.catalogue.texts.size(), 1u);
  for (std::size_t k = 0; k < MAX_TEXT_LINES; ++k) EXPECT_TRUE(textLine(archive.catalogue.texts[0], k).empty()) << k;
}

// A kind whose reader hands the entries' bytes over from where it keeps them, as a disk
// image's would from its chains of sectors: the pass asks it for the songs it looks into,
// in directory order, takes their texts from what it hands over, and reads nothing of the
// stream for any entry.
struct HandingReader {
  std::vector<Bytes> data;  // each entry's bytes, by directory place
  std::vector<std::size_t> asked;
};

EntryBytes handOver(void* state, BlockStream&, std::size_t index, CatalogueEntry& entry) {
  HandingReader& reader = *static_cast<HandingReader*>(state);
  reader.asked.push_back(index);
  const Bytes& bytes = reader.data[index];
  return {.bytes =
              std::span<const Byte>(bytes).first(std::min<std::size_t>(bytes.size(), entry.blocks * BLOCK_SIZE))};
}

TEST(DataPass, TakesTheBytesThatTheKindsReaderHandsOver) {
  const Bytes tune = songFile("HANDED\rOVER", 600);
  const Bytes other = songFile("SECOND", 300);
  // The stream holds songs of the same sizes with other texts, which the pass never reads.
  const Bytes inStream = songFile("IN STREAM", 600);
  for (const Gathering gathering : {WITH_TEXTS, NO_TEXTS}) {
    Archive archive(
        {songItem("TUNE.MUS", inStream), {"INTRO.PRG", 3, 10, {}}, songItem("OTHER.MUS", songFile("", 300))});
    HandingReader reader{.data = {tune, Bytes(3 * BLOCK_SIZE, 0x44), other}, .asked = {}};
    Console console = modelConsole(25, 80);
    runDataPass(archive.catalogue, gathering, archive.stream, &console, true,
                EntryReader{.state = &reader, .lookInto = handOver});
    EXPECT_EQ(archive.catalogue.entries[0].flags, FLAG_SONG);
    EXPECT_EQ(archive.catalogue.entries[2].flags, FLAG_SONG);
    EXPECT_EQ(screenRow(console.screen, 6), blankRow("   0"));
    if (gathering.texts) {
      EXPECT_EQ(reader.asked, (std::vector<std::size_t>{0, 2}));
      ASSERT_EQ(archive.catalogue.texts.size(), 2u);
      EXPECT_EQ(lineText(archive.catalogue.texts[0], 0), "HANDED");
      EXPECT_EQ(lineText(archive.catalogue.texts[0], 1), "OVER");
      EXPECT_EQ(lineText(archive.catalogue.texts[1], 0), "SECOND");
    } else {
      EXPECT_TRUE(reader.asked.empty());
      EXPECT_TRUE(archive.catalogue.texts.empty());
    }
    EXPECT_TRUE(readBlock(archive.stream) == Bytes(inStream.begin(), inStream.begin() + BLOCK_SIZE))
        << "the stream was read";
  }
}

// The bytes that the data pass reads from the archive's file, in the Long format, with the
// digests or without.
long long bytesReadByPass(const std::vector<Item>& items, bool digests) {
  Archive archive(items);
  // Less what reading the count itself reads.
  const long long first = bytesReadByThisThread();
  const long long before = bytesReadByThisThread();
  runDataPass(archive.catalogue, Gathering{.texts = true, .digests = digests}, archive.stream, nullptr, false);
  return bytesReadByThisThread() - before - (before - first);
}

std::string hexOf(const Sha256Digest& digest) {
  static const char HEX[] = "0123456789abcdef";
  std::string text;
  for (Byte b : digest) text += {HEX[b >> 4], HEX[b & 0xF]};
  return text;
}

// What sha256sum says of the bytes.
std::string sha256sumOf(const Bytes& bytes) {
  TempDir dir;
  writeFileBytes(dir.file("song"), bytes);
  return runProgramIn(dir.path, {}, "/usr/bin/sha256sum", 20000, {"song"}).output.substr(0, 64);
}

TEST(DataPass, DigestsTakeEachSongsWholeFileAndReadNoEntryThatIsNoSong) {
  // A song longer than the stream reads whole, whose text lies at its start; a long file
  // that is no song; a small song; a song cut short by a last-block value below its bytes.
  const Bytes longSong = songFile("LONG SONG", 60 * BLOCK_SIZE - 100);
  const Bytes smallSong = songFile("SMALL SONG", 300);
  Bytes cutSong = songFile("CUT", 2 * BLOCK_SIZE);
  const std::vector<Item> items = {songItem("LONG.MUS", longSong),
                                   {"PLAYER.PRG", 120, 255, Bytes(120 * BLOCK_SIZE, 0x5A)},
                                   songItem("SMALL.MUS", smallSong),
                                   {"CUT.MUS", 2, 11, cutSong}};
  const Bytes cutFile(cutSong.begin(), cutSong.begin() + BLOCK_SIZE + 10);

  Archive archive(items);
  runDataPass(archive.catalogue, Gathering{.texts = true, .digests = true}, archive.stream, nullptr, false);
  const Catalogue& catalogue = archive.catalogue;
  ASSERT_EQ(catalogue.digests.size(), 3u);  // in directory order, as the texts
  ASSERT_EQ(catalogue.texts.size(), 3u);
  EXPECT_EQ(lineText(catalogue.texts[0], 0), "LONG SONG");
  EXPECT_EQ(lineText(catalogue.texts[1], 0), "SMALL SONG");
  const Bytes* files[] = {&longSong, &smallSong, &cutFile};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(catalogue.digests[k].bytes, static_cast<std::int64_t>(files[k]->size())) << k;
    EXPECT_EQ(hexOf(catalogue.digests[k].sha256), sha256sumOf(*files[k])) << k;
  }

  // Read through from a pipe, the digests are the same.
  Archive again(items);
  const Bytes content = readFileBytes(again.dir.file("DATA.LNX"));  // fed from, while the pipe lasts
  StreamOnPipe pipe(content, [](std::size_t at) { return 1000 + at % 77; });
  runDataPass(again.catalogue, Gathering{.texts = true, .digests = true}, pipe.stream, nullptr, false);
  ASSERT_EQ(again.catalogue.digests.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(again.catalogue.digests[k].sha256, catalogue.digests[k].sha256) << k;

  // From a file, the digests read the songs' bytes beyond what a Long listing reads, and
  // nothing of the file that is no song.
  const long long listingRead = bytesReadByPass(items, false);
  const long long indexRead = bytesReadByPass(items, true);
  if (listingRead < 0) GTEST_SKIP() << "/proc/thread-self/io does not count the reads";
  EXPECT_LT(listingRead, static_cast<long long>(longSong.size()));  // the long song is read in part
  EXPECT_GE(indexRead, static_cast<long long>(longSong.size() + smallSong.size() + cutFile.size()));
  EXPECT_LE(indexRead, listingRead + static_cast<long long>(longSong.size() + smallSong.size() + cutFile.size()));
  const long long everything = static_cast<long long>((60 + 120 + 2 + 2) * BLOCK_SIZE);
  EXPECT_LE(indexRead, everything - 120 * BLOCK_SIZE);
}

struct FailureCase {
  const char* what;
  std::vector<Item> items;
  Gathering gathering;
  // The failure number expected from the pass, or -1 where it must run through.
  int failure;
};

TEST(DataPass, FailsOnDataOverTheByteStringLimitAndOnNegativeLengths) {
  const Bytes big(129 * BLOCK_SIZE + 1, 0x01);
  const Bytes bigSong = songFile("LONG", 129 * BLOCK_SIZE);
  const FailureCase cases[] = {
      {"129 blocks fit", {{"BIG.PRG", 129, 255, big}}, WITH_TEXTS, -1},
      {"a song of 129 blocks fits", {{"BIG.MUS", 129, 255, bigSong}}, WITH_TEXTS, -1},
      {"130 blocks", {{"BIG.PRG", 130, 2, big}}, NO_TEXTS, 5},
      {"a song of 130 blocks", {{"A.MUS", 1, 50, {}}, {"BIG.MUS", 130, 2, big}}, NO_TEXTS, 5},
      {"a song of 0 blocks in Long", {{"NULL.MUS", 0, 0, {}}}, WITH_TEXTS, 5},
      {"a song of 0 blocks in Short", {{"NULL.MUS", 0, 0, {}}}, NO_TEXTS, -1},
      {"one block and last value 1", {{"ONE.MUS", 1, 1, {}}}, WITH_TEXTS, 5},
      {"one block and last value 2", {{"ONE.MUS", 1, 2, {}}}, WITH_TEXTS, -1},
      {"a length that wraps past 32,767", {{"WRAP.MUS", 129, 32767, big}}, WITH_TEXTS, 5},
      {"a non-song of 0 blocks", {{"NULL.PRG", 0, 0, {}}, {"NEG.PRG", -3, 0, {}}}, WITH_TEXTS, -1},
  };
  for (const FailureCase& c : cases) {
    Archive archive(c.items);
    Console console = modelConsole(25, 80);
    EXPECT_EQ(failureOf([&] { runDataPass(archive.catalogue, c.gathering, archive.stream, console); }), c.failure)
        << c.what;
  }
}

// A plain-text console on a pipe writes out every row it leaves: one line per count-down.
std::string countdownLines(const std::vector<Item>& items) {
  Archive archive(items);
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  Console console = openConsole(ends[1]);
  runDataPass(archive.catalogue, NO_TEXTS, archive.stream, console);
  finishConsole(console);
  ::close(ends[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(ends[0]);
  return out;
}

TEST(Countdown, ShowsTheRemainingEntriesForSongsOnly) {
  // Songs stand at places 1, 4 and 6 of 6, which leaves 5, 2 and 0 entries. The .STR, .PRG and
  // lower-case entries are passed over without a line.
  EXPECT_EQ(countdownLines({{"A.MUS", 1, 5, {}},
                            {"A.STR", 1, 5, {}},
                            {"B.PRG", 0, 0, {}},
                            {"B.MUS", 2, 5, {}},
                            {"b.mus", 1, 5, {}},
                            {"C.MUS", 0, 0, {}}}),
            "   5\n   2\n   0\n");
  EXPECT_EQ(countdownLines({{"A.MUS", 1, 5, {}}, {"A.STR", 1, 5, {}}, {"B.PRG", 1, 5, {}}}), "   2\n");
  EXPECT_EQ(countdownLines({{"A.PRG", 1, 5, {}}, {"A.STR", 1, 5, {}}}), "");
}

TEST(Countdown, IsWipedToFourSpacesAfterThePass) {
  Archive archive({{"A.PRG", 1, 5, {}}, songItem("TUNE.MUS", songFile("X", 100)), {"B.PRG", 1, 5, {}}});
  Console console = modelConsole(25, 80);
  runDataPass(archive.catalogue, WITH_TEXTS, archive.stream, console);
  EXPECT_EQ(screenRow(console.screen, 6), blankRow("   1"));
  clearCountdown(console);
  EXPECT_EQ(screenRow(console.screen, 6), blankRow(""));
  EXPECT_EQ(console.screen.cursorRow, 7);
  EXPECT_EQ(console.screen.cursorColumn, 1);
}

TEST(Countdown, ThousandOrMoreIsWrittenInTheOverflowFormAndOutlivesTheWipe) {
  Console console = modelConsole(25, 80);
  showCountdown(console, 1000);
  EXPECT_EQ(screenRow(console.screen, 6), blankRow(" %1000"));
  showCountdown(console, 7);
  EXPECT_EQ(screenRow(console.screen, 6), blankRow("   700"));  // the wider text's end stays
  clearCountdown(console);
  EXPECT_EQ(screenRow(console.screen, 6), blankRow("    00"));

  // Through the pass: a song first among 1,002 entries.
  std::vector<Item> items = {{"FIRST.MUS", 1, 5, {}}};
  for (int k = 0; k < 1001; ++k) items.push_back({concat({"F", std::to_string(k), ".PRG"}), 0, 0, {}});
  Archive archive(items);
  Console pass = modelConsole(25, 80);
  runDataPass(archive.catalogue, NO_TEXTS, archive.stream, pass);
  EXPECT_EQ(screenRow(pass.screen, 6), blankRow(" %1001"));
  clearCountdown(pass);
  EXPECT_EQ(screenRow(pass.screen, 6), blankRow("    01"));
}

TEST(Countdown, RowSixHoldsTheFormattersTextForEveryKindOfValue) {
  // The values cover one to three digits, the overflow form from 1000 up and from -100 down, and
  // both ends of the 16-bit range. Each gets its own console, because a shorter text would not
  // cover a longer one before it.
  for (const std::int16_t value : {0, 7, 42, 999, 1000, 2977, 32767, -5, -99, -100, -32768}) {
    Console console = modelConsole(25, 80);
    showCountdown(console, value);
    const FieldItem item = value;
    const Bytes expected = formatFields(bytesOf(COUNTDOWN_FORMAT), std::span<const FieldItem>(&item, 1));
    EXPECT_EQ(screenRow(console.screen, 6), blankRow(std::string(expected.begin(), expected.end()))) << value;
    EXPECT_EQ(console.screen.cursorRow, 7);
    EXPECT_EQ(console.screen.cursorColumn, 1);
  }
}

}  // namespace
