// The companion marks for all songs at once against the scan of every song over every
// name, on many random catalogues.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "catalogue/entries.h"
#include "support/companion_scan.h"

namespace {

std::vector<int> flagsOf(const Catalogue& catalogue) {
  std::vector<int> flags;
  for (const CatalogueEntry& entry : catalogue.entries) flags.push_back(entry.flags);
  return flags;
}

// Names built to collide: a few stems that are prefixes of one another, the suffixes that
// count and some that nearly do, filled up with spaces, zero bytes or nothing, and now and
// then a name of random bytes.
EntryName randomName(std::mt19937& random) {
  static const std::vector<std::string> stems = {
      "",         "A",    "AB",   "A.B",   "ABC",          "A B",          std::string("A\0B", 3),
      "\xC1\xFF", "\x80", "TUNE", "TUNE1", "TWELVE CHARS", "THIRTEEN CHAR"};
  static const std::vector<std::string> suffixes = {".MUS",     ".MUS", ".STR", ".WDS", ".PIC",  ".mus",    ".STRX",
                                                    ".STR.OLD", ".MU",  "",     ".",    ".MUS ", ".PIC.MUS"};
  const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  EntryName name;
  if (pick(12) == 0) {
    for (Byte& b : name) b = static_cast<Byte>(random());
    return name;
  }
  std::string text = stems[pick(stems.size())] + suffixes[pick(suffixes.size())];
  if (pick(8) == 0) text = std::string(1, static_cast<char>(pick(256))) + text;
  const std::size_t fill = pick(6);
  const Byte filler = fill == 0 ? Byte{0} : fill == 1 ? Byte{0xA0} : Byte{0x20};
  name.fill(filler);
  for (std::size_t k = 0; k < text.size() && k < 16; ++k) name[k] = static_cast<Byte>(text[k]);
  return name;
}

Catalogue randomCatalogue(std::mt19937& random, std::size_t n) {
  Catalogue catalogue = createCatalogue(static_cast<std::int16_t>(n));
  for (CatalogueEntry& entry : catalogue.entries) entry.name = randomName(random);
  return catalogue;
}

TEST(MarkAllCompanions, SetsTheFlagsOfTheScanOfEveryNameOnRandomCatalogues) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = 1 + random() % (round % 10 == 0 ? 300 : 24);
    Catalogue catalogue = randomCatalogue(random, n);
    const std::vector<int> expected = literalFlags(catalogue);

    markAllCompanions(catalogue);
    ASSERT_EQ(flagsOf(catalogue), expected) << "round " << round;
  }
}

TEST(MarkAllCompanions, FullDirectoryAndEntriesPastTheCount) {
  std::mt19937 random(7);
  Catalogue full = randomCatalogue(random, MAX_ENTRIES);
  const std::vector<int> expected = literalFlags(full);
  markAllCompanions(full);
  EXPECT_EQ(flagsOf(full), expected);

  // Entries past entryCount are neither marked nor looked at as companions.
  Catalogue part = randomCatalogue(random, 200);
  part.entryCount = 120;
  const std::vector<int> partExpected = literalFlags(part);
  markAllCompanions(part);
  EXPECT_EQ(flagsOf(part), partExpected);
}

}  // namespace
