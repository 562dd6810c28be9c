#include "catalogue/song_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/block_stream.h"
#include "base/bounded_bytes.h"
#include "catalogue/data_pass.h"
#include "platform/console.h"
#include "support/corpus.h"
#include "support/expected_songs.h"
#include "support/failure.h"
#include "support/song_builder.h"
#include "support/text_lines.h"
#include "support/temp_dir.h"
#include "support/text.h"

using namespace std::literals;

namespace {

// Every byte's translation, typed from the character grid of the song-text format; -1
// where a byte yields nothing (the C64's control codes, and 0 and 13, which steer the text).
constexpr int N = -1;
constexpr std::array<int, 256> EXPECTED_TRANSLATION = {
    // 0x00 - 0x1F: control codes
    // clang-format off
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    // 0x20 - 0x5F: kept, except 0x5C (pound) and 0x5F (left arrow)
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x9C, 0x5D, 0x5E, 0x3C,
    // 0x60 - 0x7F
    0xC4, 0x23, 0x7C, 0x2D, 0x2D, 0x2D, 0x2D, 0x7C,
    0x7C, 0x5C, 0x5C, 0x2F, 0x5C, 0x5C, 0x2F, 0x2F,
    0x5C, 0x23, 0x5F, 0x23, 0x7C, 0x2F, 0x58, 0x4F,
    0x23, 0x7C, 0x23, 0x2B, 0x7C, 0x7C, 0x26, 0x5C,
    // 0x80 - 0x9F: control codes
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    // 0xA0 - 0xFF
    0x20, 0x7C, 0x23, 0x2D, 0x2D, 0x7C, 0x23, 0x7C,
    0x23, 0x2F, 0x7C, 0x7C, 0x2F, 0x5C, 0x5C, 0x2D,
    0x2F, 0x2D, 0x2D, 0x7C, 0x7C, 0x7C, 0x7C, 0x2D,
    0x2D, 0x2D, 0x2F, 0x5C, 0x5C, 0x2F, 0x2F, 0x23,
    0x2D, 0x23, 0x7C, 0x2D, 0x2D, 0x2D, 0x2D, 0x7C,
    0x7C, 0x5C, 0x5C, 0x2F, 0x5C, 0x5C, 0x2F, 0x2F,
    0x5C, 0x23, 0x5F, 0x23, 0x7C, 0x2F, 0x58, 0x4F,
    0x23, 0x7C, 0x23, 0x2B, 0x7C, 0x7C, 0x26, 0x5C,
    0x20, 0x7C, 0x23, 0x2D, 0x2D, 0x7C, 0x23, 0x7C,
    0x23, 0x2F, 0x7C, 0x7C, 0x2F, 0x5C, 0x5C, 0x2D,
    0x2F, 0x2D, 0x2D, 0x7C, 0x7C, 0x7C, 0x7C, 0x2D,
    0x2D, 0x2D, 0x2F, 0x5C, 0x5C, 0x2F, 0x2F, 0x23,
    // clang-format on
};

std::array<std::string, MAX_TEXT_LINES> linesOf(const SongText& text) {
  std::array<std::string, MAX_TEXT_LINES> lines;
  for (int k = 0; k < MAX_TEXT_LINES; ++k)
    lines[static_cast<std::size_t>(k)] = lineText(text, static_cast<std::size_t>(k));
  return lines;
}

using Lines = std::array<std::string, MAX_TEXT_LINES>;

TEST(Petscii, EveryByteTranslatesByTheTable) {
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(translatePetscii(static_cast<Byte>(b)), EXPECTED_TRANSLATION[static_cast<std::size_t>(b)])
        << "byte 0x" << std::hex << b;
}

TEST(Petscii, TextBytesComeOutTranslatedAndControlCodesVanish) {
  // All bytes but 0 and 13 in one line behind a mark at byte 9 (voice lengths 0).
  Bytes text;
  std::string expected;
  for (int b = 1; b < 256; ++b) {
    if (b == 13) continue;
    text.push_back(static_cast<Byte>(b));
    const int out = EXPECTED_TRANSLATION[static_cast<std::size_t>(b)];
    if (out >= 0) expected.push_back(static_cast<char>(out));
  }
  const SongText result = extractSongText(songFileBytes({.voiceLengths = {0, 0, 1}, .voices = {'O'}, .text = text}));
  EXPECT_EQ(lineText(result, 0), expected);
  EXPECT_EQ(expected.size(), 191u + 1u);  // the 191 rows and the double quote
}

// Plain characters are taken in runs: every byte, at every place of a line of them,
// comes out as the table gives it, and the bytes around it and the line after it as they
// are; a 0 there ends the text, a 13 the line.
TEST(Petscii, EveryByteAmongPlainCharactersTranslatesByTheTable) {
  const std::string plain = "THE QUICK [BROWN] FOX, 1988!";
  for (int b = 0; b < 256; ++b) {
    const int out = EXPECTED_TRANSLATION[static_cast<std::size_t>(b)];
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      Bytes text = bytesOf(plain);
      text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), static_cast<Byte>(b));
      text.push_back(13);
      text.insert(text.end(), plain.begin(), plain.end());
      Lines expected = {plain, plain, "", "", ""};
      if (b == 0) expected = {plain.substr(0, at), "", "", "", ""};
      if (b == 13) expected = {plain.substr(0, at), plain.substr(at), plain, "", ""};
      if (out >= 0) expected[0].insert(at, 1, static_cast<char>(out));
      const SongText result =
          extractSongText(songFileBytes({.voiceLengths = {0, 0, 1}, .voices = {'O'}, .text = text}));
      ASSERT_EQ(linesOf(result), expected) << "byte 0x" << std::hex << b << " at " << std::dec << at;
    }
  }
}

struct FindCase {
  const char* what;
  Bytes data;
  Lines lines;
};

// Where a text lies and how it splits: the mark, its fallback, the ends of lines and text.
std::vector<FindCase> findCases() {
  const Bytes voices = {0x11, 0x22, 0x33, 0x44, 0x55, 'O'};  // lengths 1, 2, 3: byte 14 is O
  const auto behindVoices = [&voices](const Bytes& text) {
    return songFileBytes({.voiceLengths = {1, 2, 3}, .voices = voices, .text = text});
  };
  return {
      // clang-format off
      {"mark found", behindVoices(bytesOf("HI\rTHERE\0TAIL"sv)), {"HI", "THERE", "", "", ""}},
      {"text starts with a line end", behindVoices(bytesOf("\rA\rB")), {"", "A", "B", "", ""}},
      {"six lines stop after the fifth", behindVoices(bytesOf("1\r2\r3\r4\r5\r6\r7")), {"1", "2", "3", "4", "5"}},
      {"a 0 inside line 2", behindVoices(Bytes{'A', 13, 'B', 0, 'C', 13, 'D'}), {"A", "B", "", "", ""}},
      {"mark as the last byte", behindVoices({}), {"", "", "", "", ""}},
      {"quote and pound", behindVoices(Bytes{0x22, 0x5C, 0x60, 0xC0, 0x85}), {"\"\x9C\xC4-", "", "", "", ""}},
      // Byte 14 is no O: the text follows the third O from byte 9 on (bytes 10, 11, 20).
      {"fallback after three O",
       songFileBytes({.voiceLengths = {1, 2, 3},
                      .voices = Bytes{0x01, 'O', 'O', 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 'O', 'X', 'O', 'Y'},
                      .text = {}}),
       {"XOY", "", "", "", ""}},
      {"only two O",
       songFileBytes({.voiceLengths = {1, 2, 3}, .voices = Bytes{0x01, 'O', 'O', 0x02, 0x03, 0x04, 'A', 'B'},
                      .text = {}}),
       {"", "", "", "", ""}},
      // A header pointing past the data: the fallback, and an O in the header is not looked at.
      {"header past the data",
       songFileBytes({.voiceLengths = {0x4F4F, 0x4F, 0}, .voices = Bytes{'O', 'O', 'O', 'Z'}, .text = {}}),
       {"Z", "", "", "", ""}},
      {"empty data", Bytes{}, {"", "", "", "", ""}},
      {"shorter than the header", Bytes{'O', 'O', 'O', 'O', 'O'}, {"", "", "", "", ""}},
      // 65,529 wraps the text start to 2: the mark is byte 1, the load address's O, and the
      // header bytes from the A on are text.
      {"mark at byte 1 after wrap-around",
       songFileBytes({.loadAddress = 'A' * 256 + 'O', .voiceLengths = {0xFFF9, 0, 0}, .voices = {}, .text = {}}),
       {"A-#", "", "", "", ""}},
      // 32,759 puts the mark at 32,767, past any data: the fallback applies.
      {"32,759 falls back",
       songFileBytes({.voiceLengths = {0x7FF7, 0, 0}, .voices = bytesOf("OOOLAST"), .text = {}}),
       {"LAST", "", "", "", ""}},
      // clang-format on
  };
}

TEST(SongText, FindsAndSplitsTheText) {
  for (const FindCase& c : findCases()) EXPECT_EQ(linesOf(extractSongText(c.data)), c.lines) << c.what;
}

TEST(SongText, MarkPositionBelowOneIsFailure5) {
  const auto textOfSong = [](std::array<int, 3> lengths, std::string_view voices) {
    return [lengths, voices] {
      extractSongText(songFileBytes({.voiceLengths = lengths, .voices = bytesOf(voices), .text = {}}));
    };
  };
  EXPECT_EQ(failureOf(textOfSong({0x7FF8, 0, 0}, "OOOX")), 5);           // 32,760
  EXPECT_EQ(failureOf(textOfSong({0x7FF0, 0x0004, 0x0004}, "OOO")), 5);  // 32,760 in three
  EXPECT_EQ(failureOf(textOfSong({0xFFF8, 0, 0}, "OOO")), 5);            // 65,528
  EXPECT_EQ(failureOf(textOfSong({0xFFFF, 0xFFFF, 0x7FFF}, "OOO")), 5);  // wraps to 32,765
  EXPECT_EQ(failureOf(textOfSong({0xFFF9, 0, 0}, "OOO")), -1);           // 65,529: M is 1
}

// The largest data, a whole byte string, is text from byte 10 on: every byte of it comes
// out, the last lines included; data longer than a byte string is refused.
TEST(SongText, TextOfAWholeByteStringComesOutWhole) {
  const std::size_t textBytes = MAX_BYTES - 9;
  Bytes text(textBytes, 'A');
  for (std::size_t at : {std::size_t{100}, std::size_t{200}, std::size_t{300}}) text[at] = 13;
  text[textBytes - 6] = 13;
  const Bytes data = songFileBytes({.voiceLengths = {0, 0, 1}, .voices = {'O'}, .text = text});
  ASSERT_EQ(data.size(), MAX_BYTES);
  const Lines lines = linesOf(extractSongText(data));
  EXPECT_EQ(lines[0], std::string(100, 'A'));
  EXPECT_EQ(lines[3], std::string(textBytes - 7 - 300, 'A'));
  EXPECT_EQ(lines[4], std::string(5, 'A'));

  Bytes tooLong = data;
  tooLong.push_back('A');
  EXPECT_EQ(failureOf([&] { extractSongText(tooLong); }), 5);
}

// The data pass reads a long song of a regular file only where takeSongText, finding the
// text, reaches: it must have every byte the text needs read before it takes it, above
// all where a line end, the text's end or an O stands at a block's edge, so that the next
// block is needed or not. Each song is 60 blocks,
// longer than the stream reads whole, and the songs stand behind 64 KiB of other entries,
// so that no read-ahead holds them; each has its own filling letter, so that bytes left
// unread show as another song's.
constexpr std::size_t SONG_BLOCKS = 60;
constexpr std::size_t BLOCK = BLOCK_SIZE;

struct PlacedSong {
  std::string what;
  Bytes data;  // SONG_BLOCKS blocks; the data pass cuts off its last byte
};

// A song of SONG_BLOCKS blocks whose voice lengths put its mark at `markAt` (an O there
// when `mark`), filled with `fill` from the ninth byte on, with `at` bytes set as given.
PlacedSong placedSong(std::string what, std::size_t markAt, bool mark, Byte fill,
                      const std::vector<std::pair<std::size_t, Byte>>& at) {
  Bytes data(SONG_BLOCKS * BLOCK, fill);
  const std::size_t voices = markAt + 1 - 8;
  data[0] = 0x00;
  data[1] = 0x10;
  data[2] = static_cast<Byte>(voices & 0xFF);
  data[3] = static_cast<Byte>(voices >> 8);
  for (std::size_t k = 4; k < 8; ++k) data[k] = 0;
  data[markAt] = mark ? TEXT_MARK : Byte{'X'};
  for (const auto& [place, b] : at) data[place] = b;
  return {std::move(what), std::move(data)};
}

// Line ends (13) at the given places.
std::vector<std::pair<std::size_t, Byte>> lineEndsAt(std::initializer_list<std::size_t> places) {
  std::vector<std::pair<std::size_t, Byte>> at;
  for (const std::size_t p : places) at.push_back({p, 13});
  return at;
}

std::vector<PlacedSong> songsWithEdgesOnBlocks() {
  const auto lastOf = [](std::size_t block) { return block * BLOCK - 1; };  // of block 1, 2, ...
  const auto firstOf = [](std::size_t block) { return (block - 1) * BLOCK; };
  std::vector<PlacedSong> songs;
  Byte fill = 'A';
  const auto add = [&](std::string what, std::size_t markAt, bool mark,
                       std::vector<std::pair<std::size_t, Byte>> at) {
    songs.push_back(placedSong(std::move(what), markAt, mark, fill, at));
    fill = fill == 'Z' ? Byte{'A'} : static_cast<Byte>(fill + 1);
    if (fill == TEXT_MARK) ++fill;
  };
  add("line ends on the last bytes of blocks 1 to 5", 8, true,
      lineEndsAt({lastOf(1), lastOf(2), lastOf(3), lastOf(4), lastOf(5)}));
  add("line ends on the first bytes of blocks 2 to 6", 8, true,
      lineEndsAt({firstOf(2), firstOf(3), firstOf(4), firstOf(5), firstOf(6)}));
  add("the fourth line end the last byte of the fourth block", 8, true,
      lineEndsAt({100, 200, 300, lastOf(4), lastOf(7)}));
  add("the fourth line end the last byte of the fourth block, and no fifth", 8, true,
      lineEndsAt({100, 200, 300, lastOf(4)}));
  add("the fifth line end the last byte of a block, a sixth in the next", 8, true,
      lineEndsAt({lastOf(2), lastOf(3), lastOf(4), lastOf(5), lastOf(6), firstOf(7)}));
  add("two line ends in one block, then one a block", 8, true,
      lineEndsAt({firstOf(3), lastOf(3), lastOf(6), lastOf(9), lastOf(12)}));
  {
    auto at = lineEndsAt({lastOf(2), lastOf(3), lastOf(4)});
    at.push_back({firstOf(5), 0});
    add("the text's 0 the first byte of a block", 8, true, at);
  }
  {
    auto at = lineEndsAt({lastOf(2), lastOf(3)});
    at.push_back({lastOf(4), 0});
    at.push_back({lastOf(5), 13});
    add("the text's 0 the last byte of a block", 8, true, at);
  }
  add("no line end: the text runs to the cut", 8, true, {});
  {
    auto at = lineEndsAt({lastOf(10), lastOf(11), lastOf(12), lastOf(13), lastOf(14)});
    add("the mark the last byte of block 10", lastOf(10), true, at);
  }
  {
    // No O at the mark's place: the text follows the third O from byte 9 on.
    auto at = lineEndsAt({lastOf(8), lastOf(9), lastOf(10), lastOf(11), lastOf(12)});
    for (const std::size_t o : {lastOf(2), firstOf(3), lastOf(7)}) at.push_back({o, TEXT_MARK});
    add("the three O on the edges of blocks", 300, false, at);
  }
  {
    auto at = lineEndsAt({lastOf(20), lastOf(30)});
    for (const std::size_t o : {lastOf(5), lastOf(6)}) at.push_back({o, TEXT_MARK});
    add("only two O", 300, false, at);
  }
  return songs;
}

// The lines of two texts, told apart in a line or two rather than whole.
testing::AssertionResult sameLines(const SongText& got, const SongText& expected) {
  for (std::size_t k = 0; k < MAX_TEXT_LINES; ++k) {
    const std::string a = lineText(got, k), b = lineText(expected, k);
    if (a == b) continue;
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return testing::AssertionFailure() << "line " << k + 1 << " has " << a.size() << " bytes, not " << b.size()
                                       << ", and differs from byte " << at + 1;
  }
  return testing::AssertionSuccess();
}

TEST(SongText, AFileReadInPartGivesTheTextOfTheWholeData) {
  std::vector<PlacedSong> songs = songsWithEdgesOnBlocks();
  // The other cases too, where their text lies in the first block.
  for (FindCase& c : findCases()) {
    c.data.resize(SONG_BLOCKS * BLOCK, 0);
    songs.push_back({c.what, c.data});
  }
  // Other entries of 64 KiB and more first, then the songs, each as a writer stores it.
  constexpr int OTHER_BLOCKS = 100;
  constexpr std::size_t OTHERS = 3;
  Bytes file(OTHERS * OTHER_BLOCKS * BLOCK, 0x11);
  Catalogue catalogue = createCatalogue(static_cast<std::int16_t>(OTHERS + songs.size()));
  for (std::size_t k = 0; k < catalogue.entries.size(); ++k) {
    CatalogueEntry& entry = catalogue.entries[k];
    const bool song = k >= OTHERS;
    const std::string name = concat({song ? "S" : "P", std::to_string(k), song ? ".MUS" : ".PRG"});
    std::fill(entry.name.begin(), entry.name.end(), Byte{' '});
    std::copy(name.begin(), name.end(), entry.name.begin());
    entry.blocks = static_cast<std::int16_t>(song ? SONG_BLOCKS : OTHER_BLOCKS);
    entry.lastBlockBytes = static_cast<std::int16_t>(BLOCK + 1);
    if (song) appendBytes(file, songs[k - OTHERS].data);
  }
  TempDir dir;
  writeFileBytes(dir.file("A.LNX"), file);
  BlockStream stream = openBlockStream(::open(dir.file("A.LNX").c_str(), O_RDONLY));
  Console console = modelConsole(25, 80);
  runDataPass(catalogue, Gathering{.texts = true}, stream, console);
  closeBlockStream(stream);
  ASSERT_EQ(catalogue.texts.size(), songs.size());
  for (std::size_t k = 0; k < songs.size(); ++k) {
    const Bytes& data = songs[k].data;
    const SongText whole = extractSongText(std::span<const Byte>(data).first(data.size() - 1));
    EXPECT_TRUE(sameLines(catalogue.texts[k], whole)) << songs[k].what;
  }
  // The other cases keep the lines they have in memory.
  const std::vector<FindCase> cases = findCases();
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const std::size_t at = songs.size() - cases.size() + k;
    EXPECT_EQ(linesOf(catalogue.texts[at]), cases[k].lines) << cases[k].what;
  }
}

// takeSongText's two ways: the bytes had whole, and the bytes asked for as the finding
// reaches them. The bytes asked for are only there once asked: any other byte reads as
// 0xEE, so that a byte taken without being asked for shows.
struct AskedBytes {
  Bytes real;
  Bytes shown;  // 0xEE but where asked for
};

std::span<const Byte> askFor(void* source, std::span<const Byte> bytes, std::size_t from, std::size_t n) {
  auto& asked = *static_cast<AskedBytes*>(source);
  if (from >= bytes.size()) return {};
  n = std::min(n, bytes.size() - from);
  std::copy_n(asked.real.begin() + static_cast<std::ptrdiff_t>(from), n,
              asked.shown.begin() + static_cast<std::ptrdiff_t>(from));
  return bytes.subspan(from, n);
}

TEST(SongText, BytesHadAsTheyAreReachedGiveWhatBytesHadWholeGive) {
  std::vector<PlacedSong> songs = songsWithEdgesOnBlocks();
  for (const FindCase& c : findCases()) songs.push_back({c.what, c.data});
  songs.push_back({"the mark's place below 1",
                   songFileBytes({.voiceLengths = {0x7FF8, 0, 0}, .voices = bytesOf("OOOX"), .text = {}})});
  for (const PlacedSong& song : songs) {
    Bytes wholeRoom(MAX_BYTES), askedRoom(MAX_BYTES);
    const TakenText whole = takeSongText({.bytes = song.data}, wholeRoom.data());
    AskedBytes asked{song.data, Bytes(song.data.size(), 0xEE)};
    const TakenText inTurn = takeSongText({.bytes = asked.shown, .have = askFor, .source = &asked}, askedRoom.data());
    EXPECT_EQ(inTurn.fails, whole.fails) << song.what;
    EXPECT_EQ(inTurn.voiceTotal, whole.voiceTotal) << song.what;
    EXPECT_EQ(inTurn.lineEnds, whole.lineEnds) << song.what;
    ASSERT_EQ(inTurn.length, whole.length) << song.what;
    EXPECT_TRUE(std::equal(askedRoom.begin(), askedRoom.begin() + static_cast<std::ptrdiff_t>(whole.length),
                           wholeRoom.begin()))
        << song.what;
  }
}

// The corpus: the expected lines of every real song file, packed as an archive writer
// stores it and cut as the Long format cuts it.
TEST(SongText, CorpusSongsGiveTheirExpectedLines) {
  const std::filesystem::path corpus = corpusFolder();
  if (!std::filesystem::is_directory(corpus / "mus"))
    GTEST_SKIP() << "no corpus folder " << (corpus / "mus").string() << " (MUSDIR_CORPUS can name the corpus folder)";
  const auto expected = readExpectedSongs((corpus / "expected" / "song-texts.json").string());
  int checked = 0;
  for (const auto& item : std::filesystem::recursive_directory_iterator(corpus / "mus")) {
    if (!item.is_regular_file()) continue;
    const std::string name = std::filesystem::relative(item.path(), corpus).generic_string();
    const auto found = expected.find(name);
    ASSERT_NE(found, expected.end()) << name;
    Bytes data = readFileBytes(item.path().string());
    const int size = static_cast<int>(data.size());
    const int blocks = (size + BLOCK_SIZE - 1) / BLOCK_SIZE;
    const int lastBlockBytes = size - (blocks - 1) * BLOCK_SIZE + 1;
    EXPECT_EQ(blocks, found->second.blocks) << name;
    EXPECT_EQ(lastBlockBytes, found->second.lastBlockBytes) << name;
    const std::int16_t length = wrap16(blocks * BLOCK_SIZE + lastBlockBytes - 256);
    ASSERT_GE(length, 0) << name;
    if (data.size() > static_cast<std::size_t>(length)) data.resize(static_cast<std::size_t>(length));
    const SongText text = extractSongText(data);
    for (int k = 0; k < MAX_TEXT_LINES; ++k)
      EXPECT_EQ(hexOf(textLine(text, static_cast<std::size_t>(k))),
                found->second.linesHex[static_cast<std::size_t>(k)])
          << name << " line " << k + 1;
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(expected.size()));
}

}  // namespace
