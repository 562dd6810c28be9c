#include "listing/writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "listing/format.h"
#include "platform/cp437.h"
#include "support/failure.h"
#include "support/same_text.h"
#include "support/text_lines.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

struct Song {
  std::string name;  // without its trailing spaces
  std::int16_t blocks;
  std::int16_t flags;
  std::vector<std::string> lines;  // up to five; the rest are empty
};

Catalogue catalogueOf(const std::vector<Song>& songs) {
  Catalogue catalogue;
  catalogue.entryCount = static_cast<std::int16_t>(songs.size());
  for (const Song& song : songs) {
    CatalogueEntry entry;
    entry.name.fill(' ');
    std::copy(song.name.begin(), song.name.end(), entry.name.begin());
    entry.blocks = song.blocks;
    entry.lastBlockBytes = 77;  // plays no part in the listing
    entry.flags = static_cast<std::int16_t>(song.flags | FLAG_SONG);
    catalogue.entries.push_back(entry);
    catalogue.texts.push_back(songTextOf(song.lines));
  }
  return catalogue;
}

// Three songs: one with two companions and two text lines, one with none and three,
// one with a companion and no text.
const std::vector<Song> THREE_SONGS = {
    {"BRASS KNOT.MUS", 23, FLAG_STR | FLAG_PIC, {"BRASS KNOT", "A SHORT MARCH"}},
    {"CLOUDHOPPER.MUS", 8, 0, {"CLOUDHOPPER", "TWO VOICES ONLY", "LOOPS FOREVER"}},
    {"ZIGZAG.MUS", 112, FLAG_WDS, {}},
};

std::string linesOf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

const std::string INDENT(40, ' ');

int openForWriting(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) ADD_FAILURE() << "cannot open " << path;
  return fd;
}

std::size_t sizeOf(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return static_cast<std::size_t>(info.st_size);
}

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// The listing of `songs` in `format`, written to a real file and read back.
std::string listingText(const std::vector<Song>& songs, ListingLayout format,
                        ListingStyle style = ListingStyle::Dos) {
  TempDir dir;
  const std::string path = dir.file("TUNES.LL");
  ListingFile file = listingOn({openForWriting(path), {}});
  writeListing(catalogueOf(songs), format, style, file);
  closeListing(file);
  EXPECT_EQ(file.fd, -1);
  return textOf(readFileBytes(path));
}

TEST(WriteListing, ShortLinesOfThreeSongs) {
  const std::string expected = linesOf({
      "  23  BRASS KNOT   .MUS.STR    .PIC",
      "   8  CLOUDHOPPER  .MUS            ",
      " 112  ZIGZAG       .MUS    .WDS    ",
  });
  const std::string written = listingText(THREE_SONGS, ListingLayout::Short);
  EXPECT_EQ(written.size(), 111u);
  EXPECT_PRED_FORMAT2(sameText, written, expected);
}

TEST(WriteListing, LongGroupsOfThreeSongs) {
  const std::string expected = linesOf({
      "  23  BRASS KNOT   .MUS.STR    .PIC     BRASS KNOT",
      INDENT + "A SHORT MARCH",
      INDENT,
      INDENT,
      INDENT,
      "",
      "   8  CLOUDHOPPER  .MUS                 CLOUDHOPPER",
      INDENT + "TWO VOICES ONLY",
      INDENT + "LOOPS FOREVER",
      INDENT,
      INDENT,
      "",
      " 112  ZIGZAG       .MUS    .WDS         ",
      INDENT,
      INDENT,
      INDENT,
      INDENT,
      "",
  });
  EXPECT_PRED_FORMAT2(sameText, listingText(THREE_SONGS, ListingLayout::Long), expected);
}

// The UTF-8 style is the DOS style's listing with each byte as the character the PC shows
// for it (0x00 as a blank) and LF for CR LF, in both layouts; a Long listing has the
// texts gathered in both styles, a Short one in neither.
TEST(WriteListing, Utf8StyleIsTheDosListingInUtf8WithLineFeeds) {
  const std::vector<Song> songs = {
      THREE_SONGS[0],
      {"\x01GLYPH\x7F.MUS", 3, 0, {"\xC4\xC4\xC4 LINE \xC4\xC4\xC4", std::string("NUL\0", 4), "\x01\x15"}},
      THREE_SONGS[2],
  };
  for (const ListingLayout layout : {ListingLayout::Short, ListingLayout::Long}) {
    const std::string dos = listingText(songs, layout, ListingStyle::Dos);
    Bytes expected;
    for (std::size_t k = 0; k < dos.size(); ++k) {
      if (dos.compare(k, 2, "\r\n") == 0) {
        expected.push_back('\n');
        ++k;
      } else {
        const Byte b = static_cast<Byte>(dos[k]);
        appendUtf8(expected, b == 0 ? U' ' : unicodeOfCp437(b));
      }
    }
    EXPECT_PRED_FORMAT2(sameText, listingText(songs, layout, ListingStyle::Utf8), textOf(expected));
    for (const ListingStyle style : {ListingStyle::Dos, ListingStyle::Utf8})
      EXPECT_EQ(listingGathering(style, layout).texts, layout == ListingLayout::Long);
  }
}

TEST(WriteListing, EmptyCatalogueWritesAnEmptyFile) {
  for (ListingLayout format : {ListingLayout::Short, ListingLayout::Long}) {
    TempDir dir;
    const std::string path = dir.file("EMPTY.LS");
    ListingFile file = listingOn({openForWriting(path), {}});
    writeListing(Catalogue{}, format, ListingStyle::Dos, file);
    closeListing(file);
    EXPECT_TRUE(fileExists(path));
    EXPECT_EQ(sizeOf(path), 0u);
  }
}

TEST(WriteListing, BaseNamesOfEveryLengthFillTheirColumns) {
  const std::string expected = linesOf({
      "   1               .MUS            ",
      "   2  ABCDEFGHIJKL .MUS.STR.WDS.PIC",
      "  -3  A B          .MUS            ",
  });
  EXPECT_PRED_FORMAT2(
      sameText,
      listingText(
          {{".MUS", 1, 0, {}}, {"ABCDEFGHIJKL.MUS", 2, FLAG_STR | FLAG_WDS | FLAG_PIC, {}}, {"A B.MUS", -3, 0, {}}},
          ListingLayout::Short),
      expected);
}

TEST(WriteListing, OverflowingBlockCountShiftsOnlyTheFirstLine) {
  const std::string longText(700, 'Z');  // longer than the buffer, still one line
  const std::string column = ".MUS" + std::string(12, ' ');
  const std::string expected = linesOf({
      " %1234  BIG" + std::string(9, ' ') + " " + column + "     FIRST",
      INDENT + longText,
      INDENT,
      INDENT,
      INDENT + "LAST",
      "",
      " %-32768  LOW" + std::string(9, ' ') + " " + column + "     ",
      INDENT,
      INDENT,
      INDENT,
      INDENT,
      "",
  });
  EXPECT_PRED_FORMAT2(
      sameText,
      listingText({{"BIG.MUS", 1234, 0, {"FIRST", longText, "", "", "LAST"}}, {"LOW.MUS", -32768, 0, {}}},
                  ListingLayout::Long),
      expected);
  EXPECT_PRED_FORMAT2(sameText, listingText({{"BIG.MUS", 1234, 0, {}}}, ListingLayout::Short),
                      linesOf({" %1234  BIG" + std::string(9, ' ') + " " + column}));
}

// The first line of each group is laid out without the formatter: across block counts
// that fit and that overflow, base names from empty to twelve characters, every set of
// companions and text lines of every kind, it must be the formatter's line.
TEST(WriteListing, FirstLinesAreTheFormattersLines) {
  const std::int16_t blockCounts[] = {-32768, -100, -99, -1, 0, 7, 99, 999, 1000, 32767};
  const std::string names[] = {".MUS", "A.MUS", "A B.MUS", "ABCDEFGHIJKL.MUS", "X.STR.MUS", "\xA0\x01.MUS"};
  const std::string firstLines[] = {"", "FIRST", std::string(600, 'T')};
  std::vector<Song> songs;
  for (std::int16_t blocks : blockCounts)
    for (const std::string& name : names)
      for (std::int16_t flags = 0; flags <= (FLAG_STR | FLAG_WDS | FLAG_PIC); ++flags)
        songs.push_back({name, blocks, flags, {firstLines[songs.size() % 3], "SECOND"}});

  std::string expectedShort, expectedLong;
  for (const Song& song : songs) {
    const Bytes base = bytesOf(song.name.substr(0, song.name.size() - 4));
    Bytes column = bytesOf(".MUS");
    for (const auto& [flag, suffix] : {std::pair{FLAG_STR, ".STR"}, {FLAG_WDS, ".WDS"}, {FLAG_PIC, ".PIC"}}) {
      const Bytes slot = bytesOf((song.flags & flag) ? suffix : "    ");
      column.insert(column.end(), slot.begin(), slot.end());
    }
    const Bytes first = bytesOf(song.lines[0]);
    const std::vector<FieldItem> shortItems = {song.blocks, base, column};
    std::vector<FieldItem> longItems = shortItems;
    longItems.push_back(first);
    expectedShort += linesOf({textOf(formatFields(bytesOf(SHORT_LINE_FORMAT), shortItems))});
    expectedLong += linesOf(
        {textOf(formatFields(bytesOf(LONG_LINE_FORMAT), longItems)), INDENT + "SECOND", INDENT, INDENT, INDENT, ""});
  }
  EXPECT_PRED_FORMAT2(sameText, listingText(songs, ListingLayout::Short), expectedShort);
  EXPECT_PRED_FORMAT2(sameText, listingText(songs, ListingLayout::Long), expectedLong);
}

// Text lines from empty to longer than the 512-byte buffer, so that groups and each of
// their pieces start and end all over the buffer, some groups fitting in what is left of
// it and some not: the bytes are those of the lines one after the other, and a full buffer
// is written at once.
TEST(WriteListing, GroupsCrossingTheBufferComeOutWhole) {
  std::mt19937 random(512);
  const std::size_t lengths[] = {0, 1, 7, 40, 90, 200, 470, 511, 512, 513, 1100};
  std::vector<Song> songs;
  std::string expected;
  for (int n = 0; n < 400; ++n) {
    Song song{concat({"S", std::to_string(n), ".MUS"}), static_cast<std::int16_t>(n), 0, {}};
    for (int k = 0; k < MAX_TEXT_LINES; ++k) {
      const std::size_t length = random() % 4 == 0 ? lengths[random() % std::size(lengths)] : random() % 60;
      song.lines.push_back(std::string(length, static_cast<char>('A' + (n + k) % 26)));
    }
    const Bytes base = bytesOf(song.name.substr(0, song.name.size() - 4));
    const Bytes column = bytesOf(".MUS            ");
    const Bytes first = bytesOf(song.lines[0]);
    const std::vector<FieldItem> items = {song.blocks, base, column, first};
    expected += linesOf({textOf(formatFields(bytesOf(LONG_LINE_FORMAT), items)), INDENT + song.lines[1],
                         INDENT + song.lines[2], INDENT + song.lines[3], INDENT + song.lines[4], ""});
    songs.push_back(song);
  }
  // A last group that fills the buffer to its end, which goes out before the close too: a
  // group without text (212 bytes) in front of it when less than that is left.
  const auto lastGroup = [&](const std::string& name, std::size_t textBytes) {
    songs.push_back({concat({name, ".MUS"}), 1, 0, {std::string(textBytes, 'L')}});
    expected += linesOf({concat({"   1  ", name, std::string(13 - name.size(), ' '), ".MUS", std::string(17, ' '),
                                 std::string(textBytes, 'L')}),
                         INDENT, INDENT, INDENT, INDENT, ""});
  };
  if (512 - expected.size() % 512 < 212) lastGroup("EMPTY", 0);
  lastGroup("LAST", 512 - expected.size() % 512 - 212);
  ASSERT_EQ(expected.size() % 512, 0u);
  TempDir dir;
  const std::string path = dir.file("CROSS.LL");
  ListingFile file = listingOn({openForWriting(path), {}});
  writeListing(catalogueOf(songs), ListingLayout::Long, ListingStyle::Dos, file);
  EXPECT_EQ(sizeOf(path), expected.size());
  closeListing(file);
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(path)), expected);
}

TEST(WriteListing, FirstLineLongerThanAByteStringIsFailure5) {
  TempDir dir;
  const std::string path = dir.file("TUNES.LL");
  ListingFile file = listingOn({openForWriting(path), {}});
  // 40 characters stand in front of text line 1: one more than 32,727 is too many.
  for (const std::size_t length : {std::size_t{32727}, std::size_t{32728}}) {
    const Catalogue catalogue = catalogueOf({{"LONG.MUS", 1, 0, {std::string(length, 'L')}}});
    EXPECT_EQ(failureOf([&] { writeListing(catalogue, ListingLayout::Long, ListingStyle::Dos, file); }),
              length == 32727 ? -1 : 5)
        << length;
  }
  closeListingQuietly(file);
}

TEST(ListingFile, BytesReachTheFileOnlyInFullBuffersAndAtTheClose) {
  TempDir dir;
  const std::string path = dir.file("BUFFER.LS");
  ListingFile file = listingOn({openForWriting(path), {}});

  writeListingBytes(file, Bytes(509, 'a'));
  writeListingLineEnd(file);
  EXPECT_EQ(sizeOf(path), 0u);  // 511 bytes gathered
  writeListingBytes(file, bytesOf("b"));
  EXPECT_EQ(sizeOf(path), 512u);              // the full buffer goes out at once
  writeListingBytes(file, Bytes(1100, 'c'));  // two more buffers full, 76 bytes left over
  EXPECT_EQ(sizeOf(path), 1536u);
  closeListing(file);
  EXPECT_EQ(file.fd, -1);

  const Bytes written = readFileBytes(path);
  ASSERT_EQ(written.size(), 1612u);
  EXPECT_EQ(written[508], 'a');
  EXPECT_EQ(written[509], '\r');
  EXPECT_EQ(written[510], '\n');
  EXPECT_EQ(written[511], 'b');
  EXPECT_EQ(written[512], 'c');
  EXPECT_EQ(written[1611], 'c');

  closeListing(file);  // closed: nothing happens
  closeListingQuietly(file);
  EXPECT_EQ(sizeOf(path), 1612u);
}

TEST(ListingFile, QuietCloseStillWritesTheBufferedBytes) {
  TempDir dir;
  const std::string path = dir.file("QUIET.LS");
  ListingFile file = listingOn({openForWriting(path), {}});
  const int fd = file.fd;
  writeListingBytes(file, bytesOf("  1  TUNE"));
  writeListingLineEnd(file);
  closeListingQuietly(file);
  EXPECT_EQ(file.fd, -1);
  EXPECT_FALSE(isOpen(fd));
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(path)), "  1  TUNE\r\n");
}

TEST(ListingFile, TheOldListingGoesOnlyAtTheClose) {
  TempDir dir;
  const std::string path = dir.file("OLD.LS");
  writeFileBytes(path, bytesOf("the old listing\r\n"));
  ListingFile file = listingOn(openListing(bytesOf("OLD.LS"), -1, dir.path));
  writeListingBytes(file, Bytes(1100, 'x'));  // two buffers written, the rest held
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(path)), "the old listing\r\n");
  closeListing(file);
  EXPECT_EQ(file.fd, -1);
  EXPECT_PRED_FORMAT2(sameText, readFileBytes(path), Bytes(1100, 'x'));

  // Nothing written at all: the close leaves an empty listing, and so does a quiet close;
  // an abandoned listing leaves the old one, whatever was written.
  enum class End { Close, Quietly, Abandon };
  for (End end : {End::Close, End::Quietly, End::Abandon}) {
    writeFileBytes(path, bytesOf("the old listing\r\n"));
    ListingFile unused = listingOn(openListing(bytesOf("OLD.LS"), -1, dir.path));
    if (end == End::Abandon) writeListingBytes(unused, Bytes(600, 'z'));
    EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(path)), "the old listing\r\n");
    if (end == End::Close) closeListing(unused);
    if (end == End::Quietly) closeListingQuietly(unused);
    if (end == End::Abandon) abandonListing(unused);
    EXPECT_EQ(unused.fd, -1);
    EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(path)), end == End::Abandon ? "the old listing\r\n" : "")
        << static_cast<int>(end);
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"OLD.LS"}) << static_cast<int>(end);
  }
}

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "/dev/full is not available";
  }
  int fd = -1;
};

// A failed write leaves the listing open for the end that the run chooses, which closes
// it without writing more or raising again.
TEST_F(FullDisk, FailureAtTheCloseLeavesTheEndToTheRun) {
  ListingFile file = listingOn({fd, {}});
  writeListing(catalogueOf(THREE_SONGS), ListingLayout::Short, ListingStyle::Dos, file);
  EXPECT_EQ(failureOf([&] { closeListing(file); }), 61);
  EXPECT_TRUE(file.failed);
  EXPECT_EQ(failureOf([&] { closeListing(file); }), -1);  // nothing more is written
  EXPECT_EQ(failureOf([&] { closeListingQuietly(file); }), -1);
  EXPECT_EQ(file.fd, -1);
  EXPECT_FALSE(isOpen(fd));
}

TEST_F(FullDisk, FailureWhenTheBufferFillsLeavesTheEndToTheRun) {
  for (bool abandoned : {false, true}) {
    const int device = abandoned ? ::open("/dev/full", O_WRONLY) : fd;
    ListingFile file = listingOn({device, {}});
    writeListingBytes(file, Bytes(511, 'x'));
    EXPECT_EQ(failureOf([&] { writeListingLineEnd(file); }), 61);
    // The ending code closes: neither end writes or raises.
    if (abandoned)
      abandonListing(file);
    else
      EXPECT_EQ(failureOf([&] { closeListingQuietly(file); }), -1);
    EXPECT_EQ(file.fd, -1);
    EXPECT_FALSE(isOpen(device));
    EXPECT_EQ(failureOf([&] { closeListing(file); }), -1);
  }
}

TEST_F(FullDisk, QuietCloseIgnoresTheFault) {
  ListingFile file = listingOn({fd, {}});
  writeListingBytes(file, bytesOf("lost"));
  EXPECT_EQ(failureOf([&] { closeListingQuietly(file); }), -1);
  EXPECT_EQ(file.fd, -1);
  EXPECT_FALSE(isOpen(fd));
}

}  // namespace
