// Damaged and extreme archives through the catalogue steps of a run, in-process: every
// one ends with the listing, the failure or the stop that the reading rules give. Then the
// name line's extremes through the built program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/in_process_run.h"
#include "support/process.h"
#include "support/read_count.h"
#include "support/same_text.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

namespace fs = std::filesystem;

constexpr int STR = 1;
constexpr ListingLayout SHORT = ListingLayout::Short;
constexpr ListingLayout LONG = ListingLayout::Long;
const std::vector<std::string> NO_TEXT = {"", "", "", "", ""};

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

std::string firstColumns(int blocks, const std::string& base, int flags) {
  std::string number = std::to_string(blocks);
  return concat({" ", std::string(3 - std::min<std::size_t>(3, number.size()), ' '), number, "  ", padded(base, 12),
                 " .MUS", (flags & STR) ? ".STR" : "    ", "        "});
}

std::string shortLine(int blocks, const std::string& base, int flags = 0) {
  return firstColumns(blocks, base, flags) + "\r\n";
}

std::string longGroup(int blocks, const std::string& base, int flags, const std::vector<std::string>& text) {
  std::string group = firstColumns(blocks, base, flags) + "     " + text[0] + "\r\n";
  for (int i = 1; i < 5; ++i) group += std::string(40, ' ') + text[static_cast<std::size_t>(i)] + "\r\n";
  return group + "\r\n";
}

// The model screen's rows one a line, for a short difference.
std::string screenText(const Screen& screen) {
  std::string text;
  for (const Bytes& row : screen.cells) text += textOf(row) + "\n";
  return text;
}

// The open descriptors of this process, to show that no run leaves one behind.
std::size_t openDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

struct Expected {
  InProcessEnd end;
  std::string listing;  // for a listing
  int failure = 0;      // for a failure
};

Expected listing(const std::string& text) { return {InProcessEnd::Listing, text, 0}; }
Expected failure(int number) { return {InProcessEnd::Failure, "", number}; }
Expected errorInFile() { return {InProcessEnd::Stop, "", 0}; }

// The archive from a file, which the stream passes over where nothing looks, and from a
// pipe, which it reads through: the same listing, count-down and failure, at the same place.
void expectOutcome(const Bytes& archive, ArchiveKind kind, ListingLayout format, const Expected& expected,
                   const std::string& what) {
  // A test that has failed once has said what it can: the cases after it, often hundreds
  // of lengths, would only say it again.
  if (::testing::Test::HasFailure()) return;
  const InProcessOutcome outcome = catalogueInProcess(archive, kind, format);
  const InProcessOutcome piped = catalogueInProcess(archive, kind, format, ArchiveSource::Pipe);
  EXPECT_EQ(describe(piped), describe(outcome)) << what;
  EXPECT_PRED_FORMAT2(sameText, piped.listing, outcome.listing) << what;
  EXPECT_PRED_FORMAT2(sameText, screenText(piped.screen), screenText(outcome.screen)) << what;
  ASSERT_EQ(outcome.end, expected.end) << what << ": " << describe(outcome);
  switch (expected.end) {
    case InProcessEnd::Listing:
      EXPECT_PRED_FORMAT2(sameText, textOf(outcome.listing), expected.listing) << what;
      break;
    case InProcessEnd::Failure:
      EXPECT_EQ(outcome.failure, expected.failure) << what << ": " << describe(outcome);
      EXPECT_TRUE(outcome.listing.empty()) << what;
      break;
    case InProcessEnd::Stop:
      EXPECT_EQ(outcome.stop, "Error in file") << what;
      EXPECT_TRUE(outcome.listing.empty()) << what;
      break;
  }
}

struct BadInput : ::testing::Test {
  std::size_t descriptors = openDescriptors();
  void TearDown() override { EXPECT_EQ(openDescriptors(), descriptors) << "a run left a descriptor open"; }
};

// TUNE.MUS of 10 blocks with its text at the end, TUNE.STR, DEMO.PRG.
std::vector<ArchiveFile> typicalFiles() {
  return {fileOf("TUNE.MUS", songData({"TUNE", "BY A TEST"}, 10 * 254 - 30)), patternFile("TUNE.STR", 300),
          patternFile("DEMO.PRG", 100)};
}

Bytes cut(const Bytes& bytes, std::size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(length));
}

TEST_F(BadInput, AnLnxArchiveCutAtEveryLengthOfItsFirstTwoBlocks) {
  const Bytes whole = lnxArchive(typicalFiles());
  const Bytes directory = lnxDirectoryText(typicalFiles(), LnxOptions{}, 1);
  ASSERT_EQ(blocksFor(directory.size()), 1);
  ASSERT_TRUE(std::equal(directory.begin(), directory.end(), whole.begin()));
  // Every field the reader takes needs its carriage return; the last one ends the
  // directory. Past the cut the blocks are zeros, so the song's data, whose text lies
  // further on, holds no text: five empty lines.
  const std::size_t lastReturn = directory.size();
  for (std::size_t length = 0; length <= 2 * 254; ++length) {
    const Bytes archive = cut(whole, length);
    const std::string what = "LNX cut at " + std::to_string(length);
    if (length < lastReturn) {
      expectOutcome(archive, ArchiveKind::LNX, SHORT, failure(5), what);
      expectOutcome(archive, ArchiveKind::LNX, LONG, failure(5), what);
    } else {
      expectOutcome(archive, ArchiveKind::LNX, SHORT, listing(shortLine(10, "TUNE", STR)), what);
      expectOutcome(archive, ArchiveKind::LNX, LONG, listing(longGroup(10, "TUNE", STR, NO_TEXT)), what);
    }
  }
  expectOutcome(whole, ArchiveKind::LNX, LONG, listing(longGroup(10, "TUNE", STR, {"TUNE", "BY A TEST", "", "", ""})),
                "whole");
}

TEST_F(BadInput, AnArkArchiveCutAtEveryLengthOfItsFirstTwoBlocks) {
  const Bytes whole = arkArchive(typicalFiles());
  // Byte 1 the count; slot 1 in bytes 2 to 30 (its last-block value at 3, its name at 4 to
  // 19, its block count at 29); TUNE.STR's name at 33 to 48. Missing bytes read as zeros,
  // and a name ending in zeros is neither a song nor a companion.
  for (std::size_t length = 0; length <= 2 * 254; ++length) {
    const Bytes archive = cut(whole, length);
    const std::string what = "ARK cut at " + std::to_string(length);
    Expected shortEnd = listing(""), longEnd = listing("");
    if (length == 0) {
      shortEnd = longEnd = failure(9);  // a count of 0
    } else if (length < 19) {
      // no whole song name: an empty listing
    } else if (length < 29) {
      shortEnd = listing(shortLine(0, "TUNE"));
      longEnd = failure(5);  // 0 blocks: 0 × 254 + 225 − 256 is negative
    } else if (length < 48) {
      shortEnd = listing(shortLine(10, "TUNE"));
      longEnd = listing(longGroup(10, "TUNE", 0, NO_TEXT));
    } else {
      shortEnd = listing(shortLine(10, "TUNE", STR));
      longEnd = listing(longGroup(10, "TUNE", STR, NO_TEXT));
    }
    expectOutcome(archive, ArchiveKind::ARK, SHORT, shortEnd, what);
    expectOutcome(archive, ArchiveKind::ARK, LONG, longEnd, what);
  }
}

TEST_F(BadInput, DirectoriesThatAnnounceOtherSizesThanTheyHold) {
  const std::vector<ArchiveFile> files = typicalFiles();
  struct Case {
    std::string what;
    Bytes archive;
    ArchiveKind kind;
    ListingLayout format;
    Expected expected;
  };
  LnxOptions moreEntries, fewerEntries, noEntries, bigDirectory, tooBigDirectory, fullDirectory, noDirectory;
  moreEntries.entryCount = 4;
  fewerEntries.entryCount = 1;
  noEntries.entryCount = 0;
  bigDirectory.directoryBlocks = 3;     // the data pass starts two blocks late
  fullDirectory.directoryBlocks = 129;  // the first block's rest and 128 blocks: within 32,767 bytes
  tooBigDirectory.directoryBlocks = 130;
  noDirectory.directoryBlocks = -2;
  ArkOptions arkMore;
  arkMore.entryCount = 200;  // 23 directory blocks, the slots past the first three all zero
  std::vector<ArchiveFile> arkFiles = {fileOf("TUNE.MUS", {}), fileOf("TUNE.STR", {}), fileOf("DEMO.PRG", {})};
  arkFiles[0].blocks = 3;
  arkFiles[0].last = 100;
  // clang-format off
  const std::vector<Case> cases = {
      {"LNX, one entry more than it holds", lnxArchive(files, moreEntries), ArchiveKind::LNX, SHORT, failure(5)},
      {"LNX, one entry of three", lnxArchive(files, fewerEntries), ArchiveKind::LNX, SHORT,
       listing(shortLine(10, "TUNE"))},
      {"LNX, no entries", lnxArchive(files, noEntries), ArchiveKind::LNX, SHORT, failure(9)},
      {"LNX, 3 directory blocks of 1", lnxArchive(files, bigDirectory), ArchiveKind::LNX, SHORT,
       listing(shortLine(10, "TUNE", STR))},
      {"LNX, 3 directory blocks of 1, Long", lnxArchive(files, bigDirectory), ArchiveKind::LNX, LONG,
       listing(longGroup(10, "TUNE", STR, NO_TEXT))},  // the shifted data has no third O
      {"LNX, 129 directory blocks", lnxArchive(files, fullDirectory), ArchiveKind::LNX, SHORT,
       listing(shortLine(10, "TUNE", STR))},
      {"LNX, 130 directory blocks", lnxArchive(files, tooBigDirectory), ArchiveKind::LNX, SHORT, failure(5)},
      {"LNX, -2 directory blocks", lnxArchive(files, noDirectory), ArchiveKind::LNX, SHORT,
       listing(shortLine(10, "TUNE", STR))},
      {"ARK, 200 entries announced, 3 held", padToBlocks(arkArchive(arkFiles, arkMore)), ArchiveKind::ARK, SHORT,
       listing(shortLine(3, "TUNE", STR))},
      {"ARK, 200 entries announced, 3 held, Long", padToBlocks(arkArchive(arkFiles, arkMore)), ArchiveKind::ARK,
       LONG, listing(longGroup(3, "TUNE", STR, NO_TEXT))},
  };
  // clang-format on
  for (const Case& c : cases) expectOutcome(c.archive, c.kind, c.format, c.expected, c.what);
}

// An LNX archive whose fields after the directory size are written as given.
Bytes lnxOfFields(const std::vector<std::string>& fields, const Bytes& data = {}) {
  Bytes rest;
  for (const std::string& field : fields) {
    Bytes f = lnxField(field);
    rest.insert(rest.end(), f.begin(), f.end());
  }
  for (int blocks = 1;; ++blocks) {
    Bytes text = joined({lnxLeadIn(94), {0x0D}, lnxNumberField(blocks), rest});
    if (blocksFor(text.size()) <= blocks) return joined({padToBlocks(text), data});
  }
}

TEST_F(BadInput, NumericFieldsAtTheEdgesOfTheirRange) {
  // A song of one block; its last-block value v cuts its data to v − 2 bytes (16-bit):
  // 100 bytes or more keep the text, fewer lose it, a negative length fails.
  const Bytes song = padToBlocks(songData({"HI"}, 100));
  const std::string withText = longGroup(1, "A", 0, {"HI", "", "", "", ""});
  const std::string without = longGroup(1, "A", 0, NO_TEXT);
  struct Case {
    std::string last;
    Expected expected;
  };
  const std::vector<Case> lastValues = {
      // clang-format off
      {"32767", listing(withText)},   {"32768", failure(6)},         {"-32768", listing(withText)},
      {"-32769", failure(6)},         {"32767.5", failure(6)},       {"32766.5", listing(withText)},
      {"1E308", failure(6)},          {"1E309", failure(6)},         {"&HFFFF", failure(5)},
      {"&H7FFF", listing(withText)},  {"&H10000", failure(6)},       {"12%", listing(without)},
      {"1.5%", failure(13)},          {"32767%", listing(withText)}, {"32768%", failure(13)},
      {"2", listing(without)},        {"1", failure(5)},             {"258", listing(withText)},
      // clang-format on
  };
  for (const Case& c : lastValues)
    expectOutcome(lnxOfFields({"1", "A.MUS", "1", "P", c.last}, song), ArchiveKind::LNX, LONG, c.expected,
                  "last-block value " + c.last);

  const std::vector<Case> counts = {
      // clang-format off
      {"0", failure(9)},      {"-1", failure(9)},     {"2979", failure(9)}, {"32767", failure(9)},
      {"-32768", failure(9)}, {"32768", failure(6)},  {"-32769", failure(6)}, {"1.5%", failure(13)},
      {"1E309", failure(6)},  {"&H1", listing(shortLine(1, "A"))},
      // clang-format on
  };
  for (const Case& c : counts)
    expectOutcome(lnxOfFields({c.last, "A.MUS", "1", "P", "100"}, song), ArchiveKind::LNX, SHORT, c.expected,
                  "entry count " + c.last);
}

TEST_F(BadInput, EntriesOf129And130Blocks) {
  const ArchiveFile big129 = patternFile("BIG.PRG", 129 * 254);
  const ArchiveFile big130 = patternFile("BIG.PRG", 130 * 254);
  const ArchiveFile song = fileOf("A.MUS", songData({"A"}, 100));
  ArchiveFile song129 = fileOf("B.MUS", songData({"B", "LAST"}, 129 * 254 - 1));
  ArchiveFile song130 = fileOf("B.MUS", songData({"B"}, 130 * 254 - 1));
  for (ArchiveKind kind : {ArchiveKind::LNX, ArchiveKind::ARK}) {
    auto archive = [&](const std::vector<ArchiveFile>& files) {
      return kind == ArchiveKind::LNX ? lnxArchive(files) : arkArchive(files);
    };
    const std::string k = kind == ArchiveKind::LNX ? "LNX " : "ARK ";
    expectOutcome(archive({big129, song}), kind, LONG, listing(longGroup(1, "A", 0, {"A", "", "", "", ""})),
                  k + "129-block file before a song");
    expectOutcome(archive({big130, song}), kind, SHORT, failure(5), k + "130-block file before a song");
    // 32,766 bytes cut to 129 × 254 + 254 − 256: the text keeps all but its 0 byte.
    expectOutcome(archive({song129}), kind, LONG, listing(longGroup(129, "B", 0, {"B", "LAST", "", "", ""})),
                  k + "song of 129 blocks");
    expectOutcome(archive({song130}), kind, SHORT, failure(5), k + "song of 130 blocks");
  }
}

TEST_F(BadInput, SongTextsThatWrapOrLackTheirEnd) {
  struct Case {
    std::string what;
    Bytes song;
    Expected expected;
  };
  // The load address reads O H; voice lengths L1 = sum, L2 = L3 = 0; then O x O x O
  // and the text "TEXT" and its 0.
  auto wrapped = [](int sum) {
    return songFileBytes({.loadAddress = 'H' * 256 + 'O',
                          .voiceLengths = {sum, 0, 0},
                          .voices = bytesOf("OxOxO"),
                          .text = {'T', 'E', 'X', 'T', 0}});
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"lengths summing to 32,760", wrapped(32760), failure(5)},
      {"lengths summing to 65,528", wrapped(65528), failure(5)},
      // M is 32,767, far past the data: the third O from byte 9 on starts the text.
      {"lengths summing to 32,759", wrapped(32759), listing(longGroup(1, "W", 0, {"TEXT", "", "", "", ""}))},
      // T wraps to 2 and byte 1 is the mark: the text starts at byte 2, "H", then the
      // length bytes F9 and FF ("-" and "#"), and ends at the first 0.
      {"lengths summing to 65,529", wrapped(65529), listing(longGroup(1, "W", 0, {"H-#", "", "", "", ""}))},
      // The cut takes the stored last-block value as if a 0 byte ended the file: a text
      // without one loses its last character.
      {"text without its 0 byte",
       songFileBytes({.voiceLengths = {1, 1, 1}, .voices = bytesOf("abO"), .text = bytesOf("ABC")}),
       listing(longGroup(1, "W", 0, {"AB", "", "", "", ""}))},
      {"text without its 0 byte, six lines", [] {
         Bytes song = songData({"1", "2", "3", "4", "5", "6"});
         song.pop_back();
         return song;
       }(),
       listing(longGroup(1, "W", 0, {"1", "2", "3", "4", "5"}))},
  };
  // clang-format on
  for (const Case& c : cases) {
    expectOutcome(lnxArchive({fileOf("W.MUS", c.song)}), ArchiveKind::LNX, LONG, c.expected, c.what);
    expectOutcome(arkArchive({fileOf("W.MUS", c.song)}), ArchiveKind::ARK, LONG, c.expected, "ARK " + c.what);
    // The Short format does not look at the data.
    expectOutcome(lnxArchive({fileOf("W.MUS", c.song)}), ArchiveKind::LNX, SHORT, listing(shortLine(1, "W")),
                  "Short " + c.what);
  }
}

// A song of 129 blocks whose first text line holds n letters: the first listing line is
// the 40 characters before the text and the text, one byte string.
Bytes songWithLongLine(std::size_t n) {
  Bytes line(n, 'A');
  line.push_back(0);
  return songFileBytes({.voiceLengths = {1, 1, 1}, .voices = bytesOf("abO"), .text = line});
}

TEST_F(BadInput, AListingLineAtTheByteStringLimit) {
  const std::string line(32727, 'A');
  expectOutcome(lnxArchive({fileOf("B.MUS", songWithLongLine(32727))}), ArchiveKind::LNX, LONG,
                listing(longGroup(129, "B", 0, {line, "", "", "", ""})), "a line of 32,767 bytes");
  // One byte more: failure 5 while the listing is written; the groups before it are kept.
  const InProcessOutcome outcome =
      catalogueInProcess(lnxArchive({fileOf("B.MUS", songWithLongLine(32728)), fileOf("A.MUS", songData({"A"}))}),
                         ArchiveKind::LNX, LONG);
  ASSERT_EQ(outcome.end, InProcessEnd::Failure) << describe(outcome);
  EXPECT_EQ(outcome.failure, 5);
  EXPECT_PRED_FORMAT2(sameText, textOf(outcome.listing), longGroup(1, "A", 0, {"A", "", "", "", ""}));
}

TEST_F(BadInput, TheLargestCatalogues) {
  // Entries of four short fields fit 2,979 of them into 106 directory blocks: the
  // catalogue's limit is met before the buffer's.
  auto compact = [](int entries, int count) {
    std::vector<std::string> fields = {std::to_string(count)};
    for (int i = 0; i < entries; ++i) fields.insert(fields.end(), {"S.MUS", "", "", ""});
    return lnxOfFields(fields);
  };
  std::string lines;
  for (int i = 0; i < 2978; ++i) lines += shortLine(0, "S");
  expectOutcome(compact(2978, 2978), ArchiveKind::LNX, SHORT, listing(lines), "2,978 entries");
  expectOutcome(compact(2979, 2979), ArchiveKind::LNX, SHORT, failure(9), "2,979 entries");
  expectOutcome(compact(2978, 2979), ArchiveKind::LNX, SHORT, failure(9), "2,979 announced, 2,978 held");
  // Laid out as archivers do (names padded to 16 bytes, numbers in blanks) an entry takes
  // 27 bytes, and 1,300 of them outgrow the 32,767 bytes of the directory buffer.
  std::vector<ArchiveFile> files(1300, fileOf("S.MUS", {}));
  expectOutcome(lnxArchive(files), ArchiveKind::LNX, SHORT, failure(5), "1,300 padded entries");
  // An ARK count byte holds at most 255.
  std::vector<ArchiveFile> arkFiles(255, fileOf("S.MUS", {}));
  std::string arkLines;
  for (int i = 0; i < 255; ++i) arkLines += shortLine(0, "S");
  expectOutcome(arkArchive(arkFiles), ArchiveKind::ARK, SHORT, listing(arkLines), "255 ARK entries");
}

TEST_F(BadInput, LeadInsWithoutTheirZeros) {
  Bytes noZeros(254, 'A');
  Bytes twoAtTheEnd = noZeros;
  twoAtTheEnd[252] = twoAtTheEnd[253] = 0;
  Bytes threeAtTheEnd = noZeros;
  threeAtTheEnd[251] = threeAtTheEnd[252] = threeAtTheEnd[253] = 0;
  expectOutcome(noZeros, ArchiveKind::LNX, SHORT, errorInFile(), "no zeros");
  expectOutcome(twoAtTheEnd, ArchiveKind::LNX, SHORT, errorInFile(), "two zeros at 253 and 254");
  expectOutcome(threeAtTheEnd, ArchiveKind::LNX, SHORT, failure(5), "three zeros at 252 to 254");
  // The same bytes as an ARK archive: a count of 65 ('A'), every slot read from them.
  expectOutcome(noZeros, ArchiveKind::ARK, SHORT, listing(""), "ARK of letters");
}

// Songs long enough to be read only where their text is, behind long files and before
// one: wherever the text stands, it is found and read to its end.
TEST_F(BadInput, SongTextsWhereverTheyStand) {
  // A song of `size` bytes: voice lengths giving the mark at `markAt` (from 0), the text
  // behind it, music bytes without an O elsewhere.
  auto songAt = [](std::size_t size, std::size_t markAt, const std::string& text, bool ended = true) {
    Bytes song(size, 0x11);
    const int voices = static_cast<int>(markAt) + 1 - 8;
    const Bytes header = songFileBytes(
        {.voiceLengths = {voices / 3, voices / 3, voices - 2 * (voices / 3)}, .voices = {}, .text = {}});
    std::copy(header.begin(), header.end(), song.begin());
    song[markAt] = 'O';
    std::copy(text.begin(), text.end(), song.begin() + static_cast<long>(markAt) + 1);
    if (ended) song[markAt + 1 + text.size()] = 0;
    return song;
  };
  // The header leads to no mark: three O's far apart from byte 9 on, the text behind the
  // third; or only two of them.
  auto withoutMark = [&songAt](bool third) {
    Bytes song = songAt(40 * 254, 30 * 254, "FIRST\rLAST");
    song[30 * 254] = 'Q';
    song[3 * 254 + 7] = song[29 * 254 + 253] = 'O';
    if (third) song[20 * 254 + 100] = 'O';
    return song;
  };
  const std::string across(600, 'X');  // a line over three blocks
  const std::string line(250, 'L');    // lines ending in four blocks one after another
  struct Case {
    std::string what;
    Bytes song;
    std::vector<std::string> text;
    std::size_t cutAfterMark = 0;  // the archive ends this many bytes after the song's mark
  };
  const std::vector<Case> cases = {
      {"in the last block", songAt(129 * 254, 129 * 254 - 30, "FIRST\rTHIRD"), {"FIRST", "THIRD", "", "", ""}},
      {"in the first block", songAt(60 * 254, 20, "FIRST\rTHIRD"), {"FIRST", "THIRD", "", "", ""}},
      {"across blocks", songAt(60 * 254, 10 * 254 - 3, across + "\rNEXT"), {across, "NEXT", "", "", ""}},
      {"to the data's end, without its 0",
       songAt(50 * 254, 50 * 254 - 19, "FIRST\rSECOND\rTHIRD", false),
       {"FIRST", "SECOND", "THIR", "", ""}},
      {"without the mark", withoutMark(true), {"QFIRST", "LAST", "", "", ""}},
      {"with two O's and no mark", withoutMark(false), {"", "", "", "", ""}},
      {"of six lines", songAt(60 * 254, 40 * 254, "1\r2\r3\r4\r5\r6\rSEVEN"), {"1", "2", "3", "4", "5"}},
      {"of lines in blocks of their own",
       songAt(60 * 254, 10 * 254 - 3, line + "\r" + line + "\r" + line + "\r" + line + "\rFIFTH\rSIXTH"),
       {line, line, line, line, "FIFTH"}},
      {"past the archive's end", songAt(80 * 254, 60 * 254, "FIRST\rSECOND"), {"FIRST", "SECON", "", "", ""}, 11},
  };
  for (const Case& c : cases) {
    // The song starts beyond what the first read of the directory takes in.
    const std::vector<ArchiveFile> files = {patternFile("A.PRG", 129 * 254), patternFile("B.PRG", 129 * 254),
                                            fileOf("S.MUS", c.song), patternFile("Z.PRG", 90 * 254)};
    const int blocks = static_cast<int>((c.song.size() + 253) / 254);
    for (const ArchiveKind kind : {ArchiveKind::LNX, ArchiveKind::ARK}) {
      Bytes archive = kind == ArchiveKind::LNX ? lnxArchive(files) : arkArchive(files);
      if (c.cutAfterMark > 0) {
        const std::size_t songStart = archive.size() - 90 * 254 - static_cast<std::size_t>(blocks) * 254;
        archive.resize(songStart + 60 * 254 + 1 + c.cutAfterMark);
      }
      expectOutcome(archive, kind, LONG, listing(longGroup(blocks, "S", 0, c.text)), c.what);
    }
  }
  // Voice lengths that put the mark before the song's start fail, a long song as a short one.
  const Bytes wrapped =
      songFileBytes({.voiceLengths = {20000, 20000, 0}, .voices = Bytes(60 * 254, 0x4F), .text = {}});
  expectOutcome(
      lnxArchive({patternFile("A.PRG", 129 * 254), patternFile("B.PRG", 129 * 254), fileOf("S.MUS", wrapped)}),
      ArchiveKind::LNX, LONG, failure(5), "a mark before the start");
}

// A large archive from a file: a Short run reads its directory and little more, a Long one
// also each song's header and text, and both list what a pipe, read through, lists. A
// bound on the bytes, not on the time.
TEST(ReadOnlyWhatIsLooked, ALargeArchiveIsReadOnlyWhereTheListingLooks) {
  std::vector<ArchiveFile> files;
  for (int n = 0; n < 100; ++n) {
    const std::string base = "S" + std::to_string(n);
    files.push_back(fileOf(base + ".MUS", songData({base, "BY THE TEST"}, 129 * 254)));
    files.push_back(patternFile(base + ".STR", 129 * 254));
    files.push_back(patternFile(base + ".PRG", 129 * 254));
  }
  const Bytes archive = lnxArchive(files);
  const std::size_t directory = lnxArchive({}).size() + 300 * 30;
  if (bytesReadByThisProcess() < 0) GTEST_SKIP() << "/proc/self/io gives no count of the bytes read";
  for (const ListingLayout format : {SHORT, LONG}) {
    const long long before = bytesReadByThisProcess();
    const InProcessOutcome outcome = catalogueInProcess(archive, ArchiveKind::LNX, format);
    const long long read = bytesReadByThisProcess() - before;
    ASSERT_EQ(outcome.end, InProcessEnd::Listing) << describe(outcome);
    // The listing read back counts too.
    const long long bound = format == SHORT ? static_cast<long long>(directory + 64 * 1024 + outcome.listing.size())
                                            : static_cast<long long>(archive.size() / 20);
    EXPECT_LE(read, bound) << (format == SHORT ? "Short" : "Long") << " of " << archive.size() << " bytes";
    EXPECT_PRED_FORMAT2(sameText, outcome.listing,
                        catalogueInProcess(archive, ArchiveKind::LNX, format, ArchiveSource::Pipe).listing);
  }
}

// Archives of random entries, songs of every length with texts anywhere or without their
// mark, block counts past a byte string's and archives cut anywhere: a file and a pipe
// give the same run, in both formats.
TEST(ReadOnlyWhatIsLooked, RandomArchivesListTheSameFromAFileAndFromAPipe) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::srand(seed);
    std::vector<ArchiveFile> files;
    const int entries = 1 + std::rand() % 12;
    for (int e = 0; e < entries; ++e) {
      const std::string name =
          std::string(1, static_cast<char>('A' + std::rand() % 4)) + (std::rand() % 3 == 0 ? ".PRG"
                                                                      : std::rand() % 2    ? ".MUS"
                                                                                           : ".STR");
      const std::size_t size =
          static_cast<std::size_t>(std::rand() % 3 == 0 ? std::rand() % 2000 : std::rand() % 34000);
      Bytes data(size);
      for (Byte& b : data)
        b = static_cast<Byte>(std::rand() % 7 == 0 ? 'O' : std::rand() % 9 == 0 ? 13 : 0x20 + std::rand() % 90);
      if (size >= 8 && std::rand() % 2 == 0) {
        // Voice lengths that lead to the mark, perhaps put there, or anywhere.
        const int through = std::rand() % 3 == 0 ? std::rand() % 65536 : 9 + std::rand() % static_cast<int>(size);
        data[2] = static_cast<Byte>((through - 9) & 0xFF);
        data[3] = static_cast<Byte>(((through - 9) >> 8) & 0xFF);
        data[4] = data[5] = data[6] = data[7] = 0;
        if (through >= 9 && static_cast<std::size_t>(through) <= size && std::rand() % 2 == 0)
          data[static_cast<std::size_t>(through) - 1] = 'O';
      }
      ArchiveFile file = fileOf(name, data);
      if (std::rand() % 8 == 0) file.blocks = 125 + std::rand() % 10;
      files.push_back(file);
    }
    const bool lnx = std::rand() % 2 == 0;
    Bytes archive = lnx ? lnxArchive(files) : arkArchive(files);
    if (std::rand() % 3 == 0) archive.resize(static_cast<std::size_t>(std::rand()) % archive.size());
    for (const ListingLayout format : {SHORT, LONG}) {
      const ArchiveKind kind = lnx ? ArchiveKind::LNX : ArchiveKind::ARK;
      const InProcessOutcome onFile = catalogueInProcess(archive, kind, format);
      const InProcessOutcome onPipe = catalogueInProcess(archive, kind, format, ArchiveSource::Pipe);
      ASSERT_EQ(describe(onPipe), describe(onFile)) << "seed " << seed;
      ASSERT_PRED_FORMAT2(sameText, onPipe.listing, onFile.listing) << "seed " << seed;
      ASSERT_PRED_FORMAT2(sameText, screenText(onPipe.screen), screenText(onFile.screen)) << "seed " << seed;
    }
  }
}

// The name line through the built program, with piped input.

TEST(NameLine, TwoHundredFiftyFiveCharactersAndNoMore) {
  const Bytes archive = lnxArchive(typicalFiles());
  {
    TempDir dir;
    writeFileBytes(dir.file("SONGS.LNX"), archive);
    ProcessResult run = runMusdir(dir.path, bytesOf(std::string(246, ' ') + "SONGS.LNX\rS"));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("SONGS.LS"))), shortLine(10, "TUNE", STR))
        << run.output;
  }
  {  // the 256th character is refused: the name loses its X
    TempDir dir;
    writeFileBytes(dir.file("SONGS.LNX"), archive);
    ProcessResult run = runMusdir(dir.path, bytesOf(std::string(247, ' ') + "SONGS.LNX\rS"));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.output.find("Invalid filename.\n"), std::string::npos) << run.output;
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"SONGS.LNX"});
  }
}

TEST(NameLine, EveryControlByteBetweenTheNameAndItsExtension) {
  enum class End { Run, Invalid, Refused, Break };
  struct Case {
    int byte;
    End end;
    std::string base = "A";  // for End::Run: the base name the files get
  };
  const std::string tab = "A       ";  // Tab after one character: spaces up to position 8
  const std::vector<Case> cases = {
      // clang-format off
      {0x00, End::Run},     {0x01, End::Refused}, {0x02, End::Invalid}, {0x03, End::Break},
      {0x04, End::Refused}, {0x05, End::Run},     {0x06, End::Run},     {0x07, End::Run},
      {0x08, End::Invalid}, {0x09, End::Run, tab}, {0x0A, End::Run},    {0x0B, End::Invalid},
      {0x0C, End::Run},     {0x0D, End::Invalid}, {0x0E, End::Run},     {0x0F, End::Refused},
      {0x10, End::Refused}, {0x11, End::Refused}, {0x12, End::Run},     {0x13, End::Refused},
      {0x14, End::Run},     {0x15, End::Invalid}, {0x16, End::Refused}, {0x17, End::Refused},
      {0x18, End::Refused}, {0x19, End::Refused}, {0x1A, End::Refused}, {0x1B, End::Invalid},
      {0x1C, End::Run, "A "}, {0x1D, End::Invalid}, {0x1E, End::Run},   {0x1F, End::Run},
      {0x7F, End::Run},
      // clang-format on
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string input = "A";
    input.push_back(static_cast<char>(c.byte));
    input += ".LNX\rS";
    ProcessResult run = runMusdir(dir.path, bytesOf(input));
    const std::string what = "byte " + std::to_string(c.byte) + "\n" + run.output;
    EXPECT_EQ(run.exitStatus, 0) << what;
    switch (c.end) {
      case End::Run:  // the empty archive is created and fails in its directory
        EXPECT_NE(run.output.find("Error 05 occurred"), std::string::npos) << what;
        EXPECT_EQ(filesIn(dir), (std::vector<std::string>{c.base + ".LNX", c.base + ".LS"})) << what;
        break;
      case End::Invalid:
        EXPECT_NE(run.output.find("Invalid filename.\n"), std::string::npos) << what;
        EXPECT_TRUE(filesIn(dir).empty()) << what;
        break;
      case End::Refused:  // a control character in the name
        EXPECT_NE(run.output.find("Error 64 occurred"), std::string::npos) << what;
        EXPECT_TRUE(filesIn(dir).empty()) << what;
        break;
      case End::Break:
        EXPECT_NE(run.output.find("? A*Break*"), std::string::npos) << what;
        EXPECT_TRUE(filesIn(dir).empty()) << what;
        break;
    }
  }
}

}  // namespace
