/*
 * Checks the dialogue's small steps one by one, without running the program: taking one value from
 * a typed line, splitting it into base name and archive kind, putting file names together, and
 * wording a failure. The first two tests walk a table of rows and print the row's input when a
 * check fails. Text goes in through bytesOf and comes back through textOf, so that rows can be
 * written as plain strings.
 */
#include "run/dialogue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/ends.h"

namespace {

TEST(TakeValue, OneValuePerLine) {
  struct Case {
    std::string line;
    // Without a value the line must be refused. That differs from an empty string, which is an
    // accepted value, as the rows for an empty and a blank line show.
    std::optional<std::string> value;
  };
  const std::vector<Case> cases = {
      {"songs.lnx", "songs.lnx"},
      {"  \t\n songs.lnx   ", "songs.lnx"},
      {"\"my songs.lnx\"", "my songs.lnx"},
      {"\"  A.LNX  \"  ", "  A.LNX  "},
      {"\"A,B.LNX", "A,B.LNX"},        // no closing quote: up to the end, commas included
      {"A.LNX\t", "A.LNX\t"},          // only spaces are trimmed at the end
      {"A.LNX,B", std::nullopt},       // a second value
      {"A.LNX,", std::nullopt},
      {"\"A.LNX\"X", std::nullopt},    // characters behind the closing quote
      {"\"A.LNX\" , ", std::nullopt},
      {"", ""},
      {"   ", ""},
      {"A B.LNX", "A B.LNX"},
  };
  for (const Case& c : cases) {
    std::optional<Bytes> got = takeValue(bytesOf(c.line));
    // Has to end the test on a mismatch, because the comparison below reads c.value whenever got
    // holds something.
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.line;
    if (got) {
      EXPECT_EQ(textOf(*got), *c.value) << c.line;
    }
  }
}

TEST(SplitArchiveName, KindAndBaseName) {
  struct Case {
    std::string value;
    bool valid;
    std::string baseName;
    ArchiveKind kind;
  };
  // Accepted bases have at most 8 bytes, with a drive or directory counted in: A.LNX.ARK leaves
  // the 5 bytes A.LNX, while SONGS.LNX.ARK would leave 9. The literal with 0xE4 is split so that
  // the b does not become part of the hex escape.
  const std::vector<Case> cases = {
      {"songs.lnx", true, "SONGS", ArchiveKind::LNX},
      {"Tunes.Ark", true, "TUNES", ArchiveKind::ARK},
      {"A:SONGS.LNX", true, "A:SONGS", ArchiveKind::LNX},
      {"..\\X.ARK", true, "..\\X", ArchiveKind::ARK},
      {"A.LNX.ARK", true, "A.LNX", ArchiveKind::ARK},
      {"ABCDEFGH.LNX", true, "ABCDEFGH", ArchiveKind::LNX},
      {"\xe4" "b.lnx", true, "\xe4" "B", ArchiveKind::LNX},  // bytes above 0x7F stay
      {".LNX", false, "", ArchiveKind::LNX},
      {"ABCDEFGHI.LNX", false, "", ArchiveKind::LNX},
      {"SONGS.LN", false, "", ArchiveKind::LNX},
      {"SONGS.MUS", false, "", ArchiveKind::LNX},
      {"SONGS", false, "", ArchiveKind::LNX},
      {"", false, "", ArchiveKind::LNX},
      {"C:\\MUSIC\\SONGS.LNX", false, "", ArchiveKind::LNX},
      {"SONGS.LNX.ARK", false, "", ArchiveKind::LNX},
      {"SONGS.LNX ", false, "", ArchiveKind::LNX},
  };
  for (const Case& c : cases) {
    std::optional<ArchiveName> name = splitArchiveName(bytesOf(c.value));
    ASSERT_EQ(name.has_value(), c.valid) << c.value;
    // Refused rows carry filler in baseName and kind, so there is nothing more to compare.
    if (!name) continue;
    EXPECT_EQ(textOf(name->baseName), c.baseName) << c.value;
    EXPECT_EQ(name->kind, c.kind) << c.value;
  }
}

TEST(FileNames, ArchiveAndListingNames) {
  // The two letters of the extension are chosen apart: L or A for the archive kind, then L or S
  // for the long or short format.
  EXPECT_EQ(textOf(listingFileName(bytesOf("SONGS"), ArchiveKind::LNX, ListingFormat::Long)), "SONGS.LL");
  EXPECT_EQ(textOf(listingFileName(bytesOf("B:TUNES"), ArchiveKind::ARK, ListingFormat::Short)), "B:TUNES.AS");
  EXPECT_EQ(textOf(listingFileName(bytesOf("X"), ArchiveKind::LNX, ListingFormat::Short)), "X.LS");
  EXPECT_EQ(textOf(listingFileName(bytesOf("X"), ArchiveKind::ARK, ListingFormat::Long)), "X.AL");
  EXPECT_EQ(textOf(archiveFileName(bytesOf("A.LNX"), ArchiveKind::ARK)), "A.LNX.ARK");
}

TEST(FailureReport, TextAndLocation) {
  EXPECT_EQ(textOf(failureText(5)), "Error 05 occurred");
  EXPECT_EQ(textOf(failureText(9)), "Error 09 occurred");
  EXPECT_EQ(textOf(failureText(64)), "Error 64 occurred");
  EXPECT_EQ(textOf(failureText(76)), "Error 76 occurred");
  for (int unprintable : {0, 1, 8, 12, 15, 60, 65, 66, 77, 99})
    EXPECT_EQ(textOf(failureText(unprintable)), "Unprintable error") << unprintable;
  for (int numbered : {2, 3, 4, 6, 7, 10, 11, 13, 14, 16, 19, 20, 24, 25, 27, 39, 40, 50, 55, 59, 61, 62, 63, 67,
                       70, 75})
    EXPECT_TRUE(isNumberedFailure(numbered)) << numbered;
  EXPECT_EQ(textOf(failureText(INTERNAL_FAILURE)), "Internal error");

  RunFailure failure{62, {"/some/where/dialogue.cpp", 0x41}};
  std::string row = textOf(failureReportRow(failure));
  const std::string head = "Error 62 occurred in module MUSDIR   at address ";
  // Nine characters follow the head: four hex digits, a colon and four more digits. The substr
  // calls below rely on this length.
  ASSERT_EQ(row.size(), head.size() + 9);
  EXPECT_EQ(row.substr(0, head.size()), head);
  std::string place = row.substr(head.size());
  EXPECT_EQ(place.substr(4), ":0041");
  // isxdigit takes both cases, so islower is needed to insist on capitals.
  for (char c : place.substr(0, 4)) EXPECT_TRUE(isxdigit(static_cast<unsigned char>(c)) && !islower(c)) << place;
  // The place names the file, not the directory it was built in.
  EXPECT_EQ(textOf(failureLocation({"/other/dir/dialogue.cpp", 0x41})), place);
  EXPECT_NE(textOf(failureLocation({"/other/dir/lnx.cpp", 0x41})), place);
}

}  // namespace
