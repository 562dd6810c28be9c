#include "archive/kinds.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

std::optional<ArchiveKind> kindOf(const KindRow* row) {
  if (!row) return std::nullopt;
  return row->kind;
}

// A file name gives the kind whose extension ends it after a dot, the letters in any case;
// what stands before the dot is the front ends' to judge.
TEST(ArchiveKinds, AFileNameGivesTheKindOfItsExtensionInAnyCase) {
  const struct {
    std::string name;
    std::optional<ArchiveKind> kind;
  } cases[] = {
      {"songs.lnx", ArchiveKind::LNX},
      {"SONGS.LNX", ArchiveKind::LNX},
      {"Songs.LnX", ArchiveKind::LNX},
      {"tunes.ARK", ArchiveKind::ARK},
      {"Too Wicked.ark", ArchiveKind::ARK},
      {".lnx", ArchiveKind::LNX},
      {"a.lnx.ark", ArchiveKind::ARK},
      {"a.ark.lnx", ArchiveKind::LNX},
      {"songs.ln", std::nullopt},
      {"songslnx", std::nullopt},
      {"lnx", std::nullopt},
      {"songs.lnxx", std::nullopt},
      {"songs.lnx ", std::nullopt},
      {"songs.mus", std::nullopt},
      {"songs.\xCCNX", std::nullopt},  // L with its top bit set has no case
      {"", std::nullopt},
      {"songs.", std::nullopt},  // a folder of loose songs is no file name's kind
      {"songs.folder", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(kindOf(kindOfFileName(c.name)), c.kind) << c.name;
}

// --kind takes a file's kind by its word exactly as it is written.
TEST(ArchiveKinds, AWordGivesItsKindOnlyAsWritten) {
  EXPECT_EQ(kindOf(kindNamed("lnx")), ArchiveKind::LNX);
  EXPECT_EQ(kindOf(kindNamed("ark")), ArchiveKind::ARK);
  // A folder of loose songs is no kind that a file named with --kind could be.
  for (const char* word : {"LNX", "Ark", "lnx ", "", "zip", "folder"}) EXPECT_EQ(kindNamed(word), nullptr) << word;
}

}  // namespace
