/*
 * Checks the steps that turn a typed line into file names, calling the functions directly without
 * starting the program. A line is first reduced to one value, the value is split into a base name
 * and an archive kind, and these two give the archive's and the listing's names. Each test feeds
 * its own literals, so a fault in one step does not hide in the next.
 */
#include "dialogue/dialogue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/ends.h"
#include "support/text.h"

namespace {

TEST(TakeValue, OneValuePerLine) {
  struct Case {
    std::string line;
    // Empty input is a value of its own, the empty string; nullopt means the line was refused.
    std::optional<std::string> value;
  };
  const std::vector<Case> cases = {
      {"songs.lnx", "songs.lnx"},
      {"  \t\n songs.lnx   ", "songs.lnx"},
      {"\"my songs.lnx\"", "my songs.lnx"},
      {"\"  A.LNX  \"  ", "  A.LNX  "},
      {"\"A,B.LNX", "A,B.LNX"},   // no closing quote: up to the end, commas included
      {"A.LNX\t", "A.LNX\t"},     // only spaces are trimmed at the end
      {"A.LNX,B", std::nullopt},  // a second value
      {"A.LNX,", std::nullopt},
      {"\"A.LNX\"X", std::nullopt},  // characters behind the closing quote
      {"\"A.LNX\" , ", std::nullopt},
      {"", ""},
      {"   ", ""},
      {"A B.LNX", "A B.LNX"},
  };
  for (const Case& c : cases) {
    std::optional<Bytes> got = takeValue(bytesOf(c.line));
    // Must stay an ASSERT: the loop below dereferences the expected value whenever the result has
    // one.
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.line;
    if (got) {
      EXPECT_EQ(textOf(*got), *c.value) << c.line;
    }
  }
}

// The base name is upper-cased and holds one to eight characters, with drive, directory and dots
// counted. "A.LNX.ARK" leaves "A.LNX", five characters, and passes; "SONGS.LNX.ARK" leaves nine
// and is refused.
TEST(SplitArchiveName, KindAndBaseName) {
  struct Case {
    std::string value;
    bool valid;
    // This and the kind are compared in valid rows only.
    std::string baseName;
    ArchiveKind kind;
  };
  const std::vector<Case> cases = {
      // clang-format off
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
      {"SONGS.D64", false, "", ArchiveKind::LNX},  // the dialogue knows no disk images
      {"songs.d81", false, "", ArchiveKind::LNX},
      {"SONGS", false, "", ArchiveKind::LNX},
      {"", false, "", ArchiveKind::LNX},
      {"C:\\MUSIC\\SONGS.LNX", false, "", ArchiveKind::LNX},
      {"SONGS.LNX.ARK", false, "", ArchiveKind::LNX},
      {"SONGS.LNX ", false, "", ArchiveKind::LNX},
      // clang-format on
  };
  for (const Case& c : cases) {
    std::optional<ArchiveName> name = splitArchiveName(bytesOf(c.value));
    ASSERT_EQ(name.has_value(), c.valid) << c.value;
    if (!name) continue;
    EXPECT_EQ(textOf(name->baseName), c.baseName) << c.value;
    EXPECT_EQ(name->kind, c.kind) << c.value;
  }
}

// The listing's extension takes its first letter from the archive kind and its second from the
// layout, so the four combinations never share a name.
TEST(FileNames, ArchiveAndListingNames) {
  EXPECT_EQ(textOf(listingFileName(bytesOf("SONGS"), ArchiveKind::LNX, ListingLayout::Long)), "SONGS.LL");
  EXPECT_EQ(textOf(listingFileName(bytesOf("B:TUNES"), ArchiveKind::ARK, ListingLayout::Short)), "B:TUNES.AS");
  EXPECT_EQ(textOf(listingFileName(bytesOf("X"), ArchiveKind::LNX, ListingLayout::Short)), "X.LS");
  EXPECT_EQ(textOf(listingFileName(bytesOf("X"), ArchiveKind::ARK, ListingLayout::Long)), "X.AL");
  // The extension is appended, not swapped, which undoes the split of "A.LNX.ARK" above.
  EXPECT_EQ(textOf(archiveFileName(bytesOf("A.LNX"), ArchiveKind::ARK)), "A.LNX.ARK");
}

}  // namespace
