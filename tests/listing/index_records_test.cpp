/*
 * Checks the JSON Lines and CSV records written for the songs of an archive, both byte for byte
 * and as real readers understand them. Short song descriptions become a catalogue, one of the two
 * writers puts it into a real file, and the text or the parsed records are compared with what is
 * expected. Entries, texts and digests are parallel lists in the catalogue, so a song must add to
 * all three; the last test takes one digest away and expects a failure. Names and texts go in as
 * code page 437 and come out as UTF-8, while paths are host bytes that may not be valid UTF-8.
 */
#include "listing/index_records.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/failure.h"
#include "support/index_reader.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "support/text_lines.h"

namespace {

struct Song {
  std::string name;  // the entry's name without its filling spaces, code page 437
  std::int16_t blocks;
  std::int16_t flags;
  std::vector<std::string> lines;  // code page 437
  std::int64_t bytes;
  // Songs with different seeds get different digests, which shows whether a record carries the
  // digest of its own song.
  Byte digestSeed;
};

Sha256Digest digestOf(Byte seed) {
  Sha256Digest digest;
  // With seed 1 the bytes run 1, 8, 15 and so on up to 218, all different, so a byte lost or out
  // of place changes the hex text.
  for (std::size_t k = 0; k < digest.size(); ++k) digest[k] = static_cast<Byte>(seed + 7 * k);
  return digest;
}

std::string hexOf(const Sha256Digest& digest) {
  static const char HEX[] = "0123456789abcdef";
  std::string text;
  // The high half comes first and a leading zero is kept: byte 8 gives 08.
  for (Byte b : digest) text += {HEX[b >> 4], HEX[b & 0xF]};
  return text;
}

Catalogue catalogueOf(const std::vector<Song>& songs) {
  Catalogue catalogue;
  catalogue.entryCount = static_cast<std::int16_t>(songs.size());
  for (const Song& song : songs) {
    CatalogueEntry entry;
    // The spaces must go in first, since the copy overwrites only as many bytes as the name has.
    // It checks no length, so a name must fit the field.
    entry.name.fill(' ');
    std::copy(song.name.begin(), song.name.end(), entry.name.begin());
    entry.blocks = song.blocks;
    // The song flag is added here, so test data names only the companions.
    entry.flags = static_cast<std::int16_t>(song.flags | FLAG_SONG);
    catalogue.entries.push_back(entry);
    catalogue.texts.push_back(songTextOf(song.lines));
    // The byte count is stored with the digest, not in the entry.
    catalogue.digests.push_back({song.bytes, digestOf(song.digestSeed)});
  }
  return catalogue;
}

// What the writer wrote for `songs` of an archive at `path`, in a real file.
std::string written(void (*write)(const Catalogue&, const ListingSource&, ListingFile&),
                    const std::vector<Song>& songs, const std::string& path, const std::string& file) {
  ListingFile listing = listingOn({::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), {}});
  const Bytes pathBytes = bytesOf(path);
  write(catalogueOf(songs), ListingSource{.path = pathBytes, .kind = "lnx"}, listing);
  // The listing holds back bytes that do not yet fill its buffer, so the file can be read only
  // after the close.
  closeListing(listing);
  return textOf(readFileBytes(file));
}

// The spaces after A SHORT MARCH must be gone from the records. The second song has neither
// companions nor text, which leaves an empty list in JSON and empty fields in CSV.
const std::vector<Song> TWO_SONGS = {
    {"BRASS KNOT.MUS", 23, FLAG_STR | FLAG_PIC, {"BRASS KNOT", "A SHORT MARCH   "}, 5800, 1},
    {"ZIGZAG.MUS", 112, 0, {}, 28301, 2},
};

TEST(IndexRecords, JsonLinesAndCsvLayOutEachSongsFieldsInOrder) {
  TempDir dir;
  EXPECT_EQ(
      written(writeJsonLines, TWO_SONGS, "c64/tunes.lnx", dir.file("a")),
      concat({R"({"path":"c64/tunes.lnx","kind":"lnx","name":"BRASS KNOT","file":"BRASS KNOT.MUS","blocks":23,)",
              R"("bytes":5800,"companions":["STR","PIC"],"text":["BRASS KNOT","A SHORT MARCH","","",""],)",
              R"("sha256":")", hexOf(digestOf(1)), "\"}\n",
              R"({"path":"c64/tunes.lnx","kind":"lnx","name":"ZIGZAG","file":"ZIGZAG.MUS","blocks":112,)",
              R"("bytes":28301,"companions":[],"text":["","","","",""],"sha256":")", hexOf(digestOf(2)), "\"}\n"}));
  // The companions share one CSV field, parted by a space. For ZIGZAG the seven commas after 28301
  // enclose six empty fields: the companions and the five texts.
  EXPECT_EQ(written(writeCsvRecords, TWO_SONGS, "c64/tunes.lnx", dir.file("b")),
            concat({"c64/tunes.lnx,lnx,BRASS KNOT,BRASS KNOT.MUS,23,5800,STR PIC,BRASS KNOT,A SHORT MARCH,,,,",
                    hexOf(digestOf(1)), "\r\n", "c64/tunes.lnx,lnx,ZIGZAG,ZIGZAG.MUS,112,28301,,,,,,,",
                    hexOf(digestOf(2)), "\r\n"}));
  EXPECT_EQ(CSV_HEADER, "path,kind,name,file,blocks,bytes,companions,text1,text2,text3,text4,text5,sha256\r\n");
  EXPECT_EQ(written(writeJsonLines, {}, "empty.lnx", dir.file("c")), "");
  // Not even the header is written for an empty catalogue: the CSV writer leaves it to its caller,
  // and the reader test below puts CSV_HEADER in front itself.
  EXPECT_EQ(written(writeCsvRecords, {}, "empty.lnx", dir.file("d")), "");
}

// Odd names and texts: the bytes that JSON and CSV must escape or quote, code page 437's
// control glyphs and letters, and paths with control characters and bytes that are no UTF-8.
struct OddCase {
  const char* what;
  std::string path;       // host bytes
  std::string shownPath;  // as the JSON and CSV "path" hold it
  bool pathBytes;         // JSON carries the bytes apart
  Song song;
  std::string shownName, shownFile;
  std::array<std::string, 5> shownText;
};

// Literals with a zero byte inside are given their length, or the string would end at the zero.
// Trailing spaces go before the conversion: a zero byte and a space come out as one blank, made
// from the zero, while byte 0xFF, a no-break space, stays.
const OddCase ODD_CASES[] = {
    {"quotes, commas and a backslash",
     "say \"hi\", \\ok.lnx",
     "say \"hi\", \\ok.lnx",
     false,
     {"A\"B,C\\D.MUS", 3, FLAG_WDS, {"\"QUOTED\", AND", "BACK\\SLASH", "A,B"}, 700, 3},
     "A\"B,C\\D",
     "A\"B,C\\D.MUS",
     {"\"QUOTED\", AND", "BACK\\SLASH", "A,B", "", ""}},
    {"control characters in the path, control glyphs in the names",
     "new\nline\rcr\ttab\x01\x1f\x7f.lnx",
     "new\nline\rcr\ttab\x01\x1f\x7f.lnx",
     false,
     {std::string("\x01\x0d\x0a\x00X.MUS", 9), 1, 0, {"\x0e\x7f", std::string("\x00 ", 2)}, 10, 4},
     "\u263a\u266a\u25d9 X",
     "\u263a\u266a\u25d9 X.MUS",
     {"\u266b\u2302", " ", "", "", ""}},
    {"code page 437 letters and an empty name",
     "caf\xc3\xa9/\xe2\x82\xac.lnx",
     "caf\xc3\xa9/\xe2\x82\xac.lnx",
     false,
     {"\x82\x9c\xb0\xff.MUS", 129, FLAG_STR | FLAG_WDS | FLAG_PIC, {"\xe1\xcd\xff", "  "}, 32766, 5},
     "\u00e9\u00a3\u2591\u00a0",
     "\u00e9\u00a3\u2591\u00a0.MUS",
     {"\u00df\u2550\u00a0", "", "", "", ""}},
    {"a path that is no UTF-8",
     "bad\xff/\xc3(\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82.lnx",
     "bad\ufffd/\ufffd(\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd.lnx",
     true,
     {".MUS", 1, 0, {}, 0, 6},
     "",
     ".MUS",
     {"", "", "", "", ""}},
};

TEST(IndexRecords, RealReadersGetBackEveryOddNamePathAndText) {
  if (!havePython()) GTEST_SKIP() << "python3 is not installed";
  for (const OddCase& c : ODD_CASES) {
    TempDir dir;
    IndexRecord expected;
    expected.path = c.shownPath;
    // Left unset for a valid path, so a record that carries path_bytes without need fails the
    // comparison too.
    if (c.pathBytes) expected.pathBytes = c.path;
    expected.kind = "lnx";
    expected.name = c.shownName;
    expected.file = c.shownFile;
    expected.blocks = c.song.blocks;
    expected.bytes = c.song.bytes;
    std::string companions;
    // The suffixes come in this fixed order, so all three flags give "STR WDS PIC". Both readers
    // are held to the same joined string, although JSON stores a list.
    for (const auto& [flag, suffix] : {std::pair{FLAG_STR, "STR"}, {FLAG_WDS, "WDS"}, {FLAG_PIC, "PIC"}})
      if (c.song.flags & flag) companions += companions.empty() ? suffix : concat({" ", suffix});
    expected.companions = companions;
    expected.text = c.shownText;
    expected.sha256 = hexOf(digestOf(c.song.digestSeed));

    written(writeJsonLines, {c.song}, c.path, dir.file("index.jsonl"));
    const IndexReading json = readJsonLinesIndex(dir.file("index.jsonl"));
    ASSERT_TRUE(json.read) << c.what << ": " << json.error;
    // The comparison below needs a first record, so a wrong number of records ends the test here.
    ASSERT_EQ(json.records.size(), 1u) << c.what;
    expected.keys = c.pathBytes ? "path,path_bytes,kind,name,file,blocks,bytes,companions,text,sha256"
                                : "path,kind,name,file,blocks,bytes,companions,text,sha256";
    EXPECT_EQ(json.records[0], expected) << c.what;

    const std::string csv = dir.file("index.csv");
    const std::string records = written(writeCsvRecords, {c.song}, c.path, dir.file("records"));
    writeFileBytes(csv, bytesOf(concat({CSV_HEADER, records})));
    const IndexReading table = readCsvIndex(csv);
    ASSERT_TRUE(table.read) << c.what << ": " << table.error;
    EXPECT_EQ(table.header, (std::vector<std::string>{"path", "kind", "name", "file", "blocks", "bytes", "companions",
                                                      "text1", "text2", "text3", "text4", "text5", "sha256"}));
    ASSERT_EQ(table.records.size(), 1u) << c.what;
    // CSV records have no keys of their own and no column for the raw path bytes, so both are
    // cleared once the JSON comparison is done.
    expected.keys = "";
    expected.pathBytes.reset();
    EXPECT_EQ(table.records[0], expected) << c.what;
  }
}

TEST(IndexRecords, CsvQuotesOnlyWhereTheStandardAsksAndEndsEveryRecordInCrLf) {
  TempDir dir;
  const std::string csv =
      written(writeCsvRecords, {{"A B.MUS", 1, 0, {"X\"Y", "P,Q", "PLAIN'S"}, 5, 9}}, "a\nb.lnx", dir.file("a"));
  // Line feed, comma and quote each put their field in quotes, and the quote is doubled as well:
  // X"Y becomes "X""Y". Spaces and the apostrophe leave a field bare.
  EXPECT_EQ(csv,
            concat({"\"a\nb.lnx\",lnx,A B,A B.MUS,1,5,,\"X\"\"Y\",\"P,Q\",PLAIN'S,,,", hexOf(digestOf(9)), "\r\n"}));
}

TEST(IndexRecords, ValidUtf8KeepsEveryCharacterAndReplacesEachStrayByte) {
  // The long valid case joins the lowest and highest characters of two, three and four bytes, from
  // U+0080 to U+10FFFF. Replacement goes by byte, not by sequence: E2 82 before a z gives two
  // marks, and the z is kept.
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
       "\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
      {"\x80", "\ufffd"},
      {"\xc1\xbf", "\ufffd\ufffd"},                      // an overlong form
      {"\xe0\x9f\xbf", "\ufffd\ufffd\ufffd"},            // an overlong form of three bytes
      {"\xed\xbf\xbf", "\ufffd\ufffd\ufffd"},            // a surrogate
      {"\xf4\x90\x80\x80", "\ufffd\ufffd\ufffd\ufffd"},  // above U+10FFFF
      {"\xf5\x80", "\ufffd\ufffd"},
      {"a\xe2\x82", "a\ufffd\ufffd"},  // cut short at the end
      {"\xe2\x82z", "\ufffd\ufffdz"},
  };
  for (const auto& c : cases) EXPECT_EQ(textOf(validUtf8(bytesOf(c.in))), c.out) << c.in;
}

TEST(IndexRecords, ACatalogueWithoutTheIndexsFactsIsAnInternalFault) {
  TempDir dir;
  Catalogue catalogue = catalogueOf(TWO_SONGS);
  // Two entries now face a single digest.
  catalogue.digests.pop_back();
  ListingFile listing = listingOn({::open(dir.file("a").c_str(), O_WRONLY | O_CREAT, 0644), {}});
  EXPECT_EQ(failureOf([&] { writeJsonLines(catalogue, ListingSource{.path = {}, .kind = "ark"}, listing); }),
            INTERNAL_FAILURE);
  // The failure leaves the listing open, so the test has to end it itself.
  abandonListing(listing);
}

}  // namespace
