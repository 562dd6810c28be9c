/*
 * Checks the catalogue from its creation to the sorted song list. Songs are recognised by their
 * names, markAllCompanions sets the flags and returns the songs' places in name order,
 * compactCatalogue drops the unflagged entries and translates that order to the new places, and
 * sortCatalogue applies it to entries and texts together. The steps depend on this sequence,
 * because an order holds places that are valid for one state of the catalogue. Two plain reference
 * versions, a scan for companions and a bubble sort, supply expected results to compare with.
 */
#include "catalogue/entries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "catalogue/ordering.h"
#include "support/companion_scan.h"
#include "support/entry_name.h"
#include "support/failure.h"
#include "support/text_lines.h"
#include "support/text.h"

namespace {

// The list must not be empty, since createCatalogue refuses a count of 0. The block count is set
// to the 1-based place in the list, so later checks can tell where an entry came from after it has
// moved.
Catalogue catalogueOf(const std::vector<std::string>& names) {
  Catalogue catalogue = createCatalogue(static_cast<std::int16_t>(names.size()));
  for (std::size_t k = 0; k < names.size(); ++k) {
    catalogue.entries[k].name = nameOf(names[k]);
    catalogue.entries[k].blocks = static_cast<std::int16_t>(k + 1);
  }
  return catalogue;
}

// The flags of every entry after the marks, as the data pass sets them.
std::vector<int> flagsAfterMarking(const std::vector<std::string>& names) {
  Catalogue catalogue = catalogueOf(names);
  markAllCompanions(catalogue);
  std::vector<int> flags;
  for (const CatalogueEntry& entry : catalogue.entries) flags.push_back(entry.flags);
  return flags;
}

TEST(CreateCatalogue, MakesZeroedTablesWithinTheLimits) {
  const Catalogue catalogue = createCatalogue(MAX_ENTRIES);
  EXPECT_EQ(catalogue.entryCount, MAX_ENTRIES);
  ASSERT_EQ(catalogue.entries.size(), static_cast<std::size_t>(MAX_ENTRIES));
  EXPECT_TRUE(catalogue.texts.empty());  // a text comes with each song of a Long pass
  const CatalogueEntry& last = catalogue.entries.back();
  // A fresh name is 16 zero bytes, not spaces, and so is no song name either.
  EXPECT_EQ(last.name, EntryName{});
  EXPECT_EQ(last.blocks + last.lastBlockBytes + last.flags, 0);
  EXPECT_EQ(createCatalogue(1).entries.size(), 1u);
}

// Covers the values just outside both limits and the two ends of the 16-bit range.
TEST(CreateCatalogue, CountOutsideOneToMaxIsFailure9) {
  // clang-format off
  for (std::int16_t n : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{-32768}, std::int16_t{MAX_ENTRIES + 1},
                         std::int16_t{32767}})
    EXPECT_EQ(failureOf([n] { createCatalogue(n); }), 9) << n;
  // clang-format on
}

// The last four bytes before the trailing spaces decide, and case counts. Nothing needs to stand
// before the dot, and spaces inside the name do no harm. Only spaces are trimmed: a zero byte or a
// tab after the suffix belongs to the name, so the last four bytes are then no longer ".MUS".
TEST(IsSongName, EndsInDotMusBeforeTheTrailingSpaces) {
  EXPECT_TRUE(isSongName(nameOf("TUNE.MUS")));
  EXPECT_TRUE(isSongName(nameOf(".MUS")));
  EXPECT_TRUE(isSongName(nameOf("SIXTEEN BYT.MUS")));
  EXPECT_TRUE(isSongName(nameOf("TWELVE CHARS.MUS")));  // all 16 bytes
  EXPECT_TRUE(isSongName(nameOf("A B.MUS")));
  EXPECT_FALSE(isSongName(nameOf("tune.mus")));
  EXPECT_FALSE(isSongName(nameOf("TUNE.Mus")));
  EXPECT_FALSE(isSongName(nameOf("MUS")));
  EXPECT_FALSE(isSongName(nameOf("TUNE.MUSX")));
  EXPECT_FALSE(isSongName(nameOf("")));
  EXPECT_FALSE(isSongName(EntryName{}));  // all zero bytes, as created
  EntryName zeroFilled = nameOf("TUNE.MUS");
  for (std::size_t k = 8; k < zeroFilled.size(); ++k) zeroFilled[k] = 0;  // zero bytes are no spaces
  EXPECT_FALSE(isSongName(zeroFilled));
  EntryName tabbed = nameOf("TUNE.MUS");
  tabbed[8] = '\t';
  EXPECT_FALSE(isSongName(tabbed));
}

// ".MUS" at every place in the 16 bytes, followed by spaces only, by a space and then one
// byte that is no space, or by a zero byte: only the first is a song.
TEST(IsSongName, TheTrailingSpacesAreFoundAtEveryLength) {
  for (std::size_t at = 0; at + 4 <= 16; ++at) {
    EntryName name;
    name.fill(' ');
    // Letters at even places and spaces at odd ones, so four bytes give "A C ". Spaces before the
    // suffix must not be taken for the trailing ones.
    for (std::size_t k = 0; k < at; ++k) name[k] = static_cast<Byte>(k % 2 ? ' ' : 'A' + k);
    std::memcpy(name.data() + at, ".MUS", 4);
    EXPECT_TRUE(isSongName(name)) << at;
    // Runs zero times when the suffix ends at byte 16, where nothing can follow it.
    for (std::size_t after = at + 4; after < 16; ++after) {
      EntryName followed = name;
      followed[after] = 'X';
      EXPECT_FALSE(isSongName(followed)) << at << " " << after;
      followed[after] = 0;
      EXPECT_FALSE(isSongName(followed)) << at << " " << after;
    }
  }
}

struct CompanionCase {
  const char* what;
  std::vector<std::string> names;
  // Expected flags by directory place: 0x80 marks a song, and 1, 2 and 4 add its .STR, .WDS and
  // .PIC companions. Entries that are no songs keep 0.
  std::vector<int> flags;
};

// A companion starts with the song's name up to and including the dot and ends, once trimmed, in
// one of the three suffixes. What stands between doesn't matter: "A.X.WDS" belongs to "A.MUS", but
// "AB.STR" doesn't, because it lacks the "A.". For ".MUS" the stem is the dot alone, so ".STR" and
// ".X.PIC" count and "A.WDS" doesn't, which gives 0x80 + 1 + 4 = 0x85.
TEST(MarkAllCompanions, SongsGainTheBitsOfTheirCompanions) {
  const CompanionCase cases[] = {
      {"all three", {"TUNE.MUS", "TUNE.STR", "TUNE.WDS", "TUNE.PIC"}, {0x87, 0, 0, 0}},
      {"companion before its song", {"TUNE.PIC", "OTHER.STR", "TUNE.MUS"}, {0, 0, 0x84}},
      {"stem ends with the dot", {"A.MUS", "AB.STR", "A1.PIC"}, {0x80, 0, 0}},
      {"suffix is the last four bytes", {"A.MUS", "A.STRX", "A.STR.OLD"}, {0x80, 0, 0}},
      {"any name past the stem counts", {"A.MUS", "A.X.WDS"}, {0x82, 0}},
      {"two songs of one name", {"X.MUS", "X.STR", "X.MUS"}, {0x81, 0, 0x81}},
      {"case counts", {"TUNE.MUS", "TUNE.str", "tune.STR"}, {0x80, 0, 0}},
      {"lowercase song is none", {"tune.mus", "tune.STR"}, {0, 0}},
      {"dot alone matches every dotted name", {".MUS", ".STR", ".X.PIC", "A.WDS"}, {0x85, 0, 0, 0}},
      {"companion padded to 16 bytes", {"SIXTEEN BYT.MUS", "SIXTEEN BYT.WDS", "SIXTEEN BYT.MU"}, {0x82, 0, 0}},
  };
  for (const CompanionCase& c : cases) {
    EXPECT_EQ(flagsAfterMarking(c.names), c.flags) << c.what;
    // The reference scan that the random catalogues are checked against agrees too.
    EXPECT_EQ(literalFlags(catalogueOf(c.names)), c.flags) << c.what;
  }
}

TEST(MarkAllCompanions, StemIsComparedWithAllSixteenStoredBytes) {
  Catalogue catalogue = catalogueOf({"A.MUS", "A.STR"});
  // "A.STR" takes bytes 0 to 4, so this replaces all of its filling spaces.
  for (std::size_t k = 5; k < 16; ++k) catalogue.entries[1].name[k] = 0;  // "A.STR" then zero bytes
  markAllCompanions(catalogue);
  // The trimmed companion keeps its zero bytes, so its last four bytes are no ".STR".
  EXPECT_EQ(catalogue.entries[0].flags, FLAG_SONG);
}

std::vector<std::string> namesOf(const Catalogue& catalogue) {
  std::vector<std::string> names;
  for (int k = 0; k < catalogue.entryCount; ++k) {
    const EntryName& name = catalogue.entries[static_cast<std::size_t>(k)].name;
    std::string text(name.begin(), name.end());
    // For a name of spaces only the search finds nothing and returns npos; adding 1 wraps to 0 and
    // gives an empty string. Zero bytes are kept.
    names.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
  }
  return names;
}

std::vector<int> placesOf(const EntryOrder& order) {
  // Only the first count places belong to the order.
  return std::vector<int>(order.places.begin(), order.places.begin() + static_cast<std::ptrdiff_t>(order.count));
}

TEST(CompactCatalogue, KeepsFlaggedEntriesInOrderWithTheirTextsAndTheirNameOrder) {
  Catalogue catalogue = catalogueOf({"A.STR", "A.MUS", "B.PRG", "C.MUS", "D.WDS", "B.MUS"});
  const EntryOrder songsByName = markAllCompanions(catalogue);  // flags entries 2, 4 and 6
  // The songs stand at places 1, 3 and 5 as A, C and B; by name that is A (1), B (5), C (3).
  EXPECT_EQ(placesOf(songsByName), (std::vector<int>{1, 5, 3}));
  // The songs' texts as the Long pass leaves them: one for each song, in directory order.
  for (int i : {2, 4, 6}) catalogue.texts.push_back(songTextOf({"text of " + std::to_string(i)}));
  // The kept entries close up, so old places 1, 3 and 5 become 0, 1 and 2, and the order 1, 5, 3
  // turns into 0, 2, 1. The texts already number one per song in directory order and match the
  // kept entries place by place.
  const EntryOrder kept = compactCatalogue(catalogue, songsByName);
  ASSERT_EQ(catalogue.entryCount, 3);
  EXPECT_EQ(namesOf(catalogue), (std::vector<std::string>{"A.MUS", "C.MUS", "B.MUS"}));
  // C.MUS was the fourth entry and still carries its own block count.
  EXPECT_EQ(catalogue.entries[1].blocks, 4);
  EXPECT_EQ(lineText(catalogue.texts[0], 0), "text of 2");
  EXPECT_EQ(lineText(catalogue.texts[2], 0), "text of 6");
  EXPECT_EQ(placesOf(kept), (std::vector<int>{0, 2, 1}));  // A.MUS, B.MUS, C.MUS where they now stand
}

// A catalogue can't be created with 0 entries but may end up with none here, and the sort has to
// accept that.
TEST(CompactCatalogue, NoSongsLeavesNone) {
  Catalogue catalogue = catalogueOf({"A.STR", "B.PRG"});
  const EntryOrder kept = compactCatalogue(catalogue, markAllCompanions(catalogue));
  EXPECT_EQ(catalogue.entryCount, 0);
  EXPECT_EQ(kept.count, 0u);
  sortCatalogue(catalogue, kept);  // compares nothing
  EXPECT_EQ(catalogue.entryCount, 0);
}

// Entries 0 to entryCount - 1 put in name order, as the ordering does with the songs.
void sortInNameOrder(Catalogue& catalogue) {
  // The order covers the first entryCount entries; those after them take no part.
  sortCatalogue(catalogue, sortByName(catalogue.entries, static_cast<std::size_t>(catalogue.entryCount)));
}

// Names compare byte by byte as unsigned values, filling included. A space (0x20) comes before a
// dot (0x2E), so "B C.MUS" precedes "B.MUS"; a dot comes before "1" and "P", so ZAP.MUS leads its
// group. Bytes from 0x80 up follow the lowercase letters, where a signed comparison would put them
// first.
TEST(SortCatalogue, OrdersByRawBytes) {
  // clang-format off
  const std::vector<std::vector<std::string>> orders = {
      {"ZAP.MUS", "ZAP1.MUS", "ZAPPER.MUS"}, {"ZAPPER.MUS", "ZAP1.MUS", "ZAP.MUS"},
      {"ZAP1.MUS", "ZAPPER.MUS", "ZAP.MUS"}, {"ZAP1.MUS", "ZAP.MUS", "ZAPPER.MUS"}};
  // clang-format on
  for (const auto& order : orders) {
    Catalogue catalogue = catalogueOf(order);
    sortInNameOrder(catalogue);
    EXPECT_EQ(namesOf(catalogue), (std::vector<std::string>{"ZAP.MUS", "ZAP1.MUS", "ZAPPER.MUS"}));
  }
  // clang-format off
  Catalogue high = catalogueOf({"\xC1" "A.MUS", "ZZ.MUS", "a.MUS", "A.MUS", "\x80.MUS", "B C.MUS", "B.MUS"});
  // clang-format on
  sortInNameOrder(high);
  // clang-format off
  EXPECT_EQ(namesOf(high),
            (std::vector<std::string>{"A.MUS", "B C.MUS", "B.MUS", "ZZ.MUS", "a.MUS", "\x80.MUS", "\xC1" "A.MUS"}));
  // clang-format on
}

TEST(SortCatalogue, EqualNamesKeepDirectoryOrderWithTheirOwnEntriesAndTexts) {
  Catalogue catalogue = catalogueOf({"X.MUS", "B.MUS", "X.MUS", "A.MUS", "X.MUS"});
  catalogue.texts.resize(5);  // all songs of a Long pass: a text each
  for (std::size_t k = 0; k < 5; ++k) {
    // The place, 0 to 4, goes into the low bits beside the song bit 0x80, so the flags also tell
    // which entry moved where.
    catalogue.entries[k].flags = static_cast<std::int16_t>(FLAG_SONG | k);
    catalogue.texts[k] = songTextOf({"", "", "", "", "text " + std::to_string(k)});
  }
  sortInNameOrder(catalogue);
  EXPECT_EQ(namesOf(catalogue), (std::vector<std::string>{"A.MUS", "B.MUS", "X.MUS", "X.MUS", "X.MUS"}));
  // The old place of each sorted entry: A.MUS came from 3, B.MUS from 1, and the three X.MUS from
  // 0, 2 and 4 in that order.
  const int from[] = {3, 1, 0, 2, 4};
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(catalogue.entries[k].blocks, from[k] + 1);
    EXPECT_EQ(catalogue.entries[k].flags, FLAG_SONG | from[k]);
    EXPECT_EQ(lineText(catalogue.texts[k], 4), "text " + std::to_string(from[k]));
  }
}

TEST(SortCatalogue, SortsOnlyTheFirstEntryCountEntries) {
  // "0.MUS" would sort first if it took part, so its staying last shows that the count is
  // respected.
  Catalogue catalogue = catalogueOf({"B.MUS", "A.MUS", "0.MUS"});
  catalogue.entryCount = 2;
  sortInNameOrder(catalogue);
  // Read directly, because namesOf stops at entryCount.
  EXPECT_EQ(textOf(Bytes(catalogue.entries[2].name.begin(), catalogue.entries[2].name.begin() + 5)), "0.MUS");
  EXPECT_EQ(namesOf(catalogue), (std::vector<std::string>{"A.MUS", "B.MUS"}));
}

// The bubble sort as the listing's order is defined: whole passes over adjacent pairs,
// swapping when the first name is greater, until a pass makes no swap.
void bubbleSort(std::vector<CatalogueEntry>& entries, std::vector<SongText>& texts, int count) {
  bool swapped = true;
  while (swapped) {
    swapped = false;
    // With a count of 0 or 1 there is no pair, and the sort ends after one pass.
    for (int i = 0; i + 1 < count; ++i) {
      const auto a = static_cast<std::size_t>(i);
      int difference = 0;
      for (std::size_t k = 0; k < 16 && difference == 0; ++k)
        difference = int{entries[a].name[k]} - int{entries[a + 1].name[k]};
      // Equal names must not be swapped: that keeps their directory order, and swapping them would
      // make the passes go on for ever.
      if (difference > 0) {
        std::swap(entries[a], entries[a + 1]);
        std::swap(texts[a], texts[a + 1]);
        swapped = true;
      }
    }
  }
}

TEST(SortCatalogue, MatchesTheBubbleSortOnRandomCatalogues) {
  // A fixed seed gives the same catalogues on each run, so a failing round can be repeated.
  std::mt19937 random(20240611);
  const std::vector<std::string> stems = {"A", "AB", "ZAP", "ZAP1", "ZAPPER", "X", "TUNE", "TUNE2", ""};
  const Byte odd[] = {0x00, 0x20, 0x2E, 0x31, 0x41, 0x61, 0x7F, 0x80, 0xA0, 0xC1, 0xFF};
  for (int round = 0; round < 400; ++round) {
    const int count = static_cast<int>(random() % 60) + 1;
    Catalogue catalogue = createCatalogue(static_cast<std::int16_t>(count));
    catalogue.texts.resize(static_cast<std::size_t>(count));  // all songs of a Long pass: a text each
    for (int k = 0; k < count; ++k) {
      CatalogueEntry& entry = catalogue.entries[static_cast<std::size_t>(k)];
      std::string text = stems[random() % stems.size()];
      if (random() % 3 == 0) text += ".MUS";
      entry.name = nameOf(text);
      const int changes = static_cast<int>(random() % 3);
      for (int c = 0; c < changes; ++c) entry.name[random() % 16] = odd[random() % std::size(odd)];
      // About a quarter of the names repeat an earlier one, which puts the order of equal names to
      // the test. The first entry has none to copy, and k = 0 would divide by zero.
      if (random() % 4 == 0 && k > 0) entry.name = catalogue.entries[random() % static_cast<unsigned>(k)].name;
      // The original place, which tells equal names apart in the comparison below.
      entry.blocks = static_cast<std::int16_t>(k);
      entry.flags = FLAG_SONG;
      catalogue.texts[static_cast<std::size_t>(k)] = songTextOf({std::to_string(k)});
    }
    // From 1 to count, so entries are often left past the sorted part.
    const int sorted = static_cast<int>(random() % static_cast<unsigned>(count)) + 1;
    catalogue.entryCount = static_cast<std::int16_t>(sorted);
    std::vector<CatalogueEntry> entries = catalogue.entries;
    std::vector<SongText> texts = catalogue.texts;
    bubbleSort(entries, texts, sorted);
    sortInNameOrder(catalogue);
    // Runs over all entries, not just the sorted ones, since those past entryCount must stay where
    // they were.
    for (int k = 0; k < count; ++k) {
      const auto at = static_cast<std::size_t>(k);
      ASSERT_EQ(catalogue.entries[at].name, entries[at].name) << "round " << round << " entry " << k;
      ASSERT_EQ(catalogue.entries[at].blocks, entries[at].blocks) << "round " << round << " entry " << k;
      ASSERT_EQ(lineText(catalogue.texts[at], 0), lineText(texts[at], 0)) << "round " << round << " entry " << k;
    }
  }
}

// The order the companion marks leave behind for the ordering must give what sorting the
// kept songs gives, whatever mix of songs and other names the archive holds.
TEST(SortCatalogue, AfterTheMarksMatchesTheBubbleSortOfTheSongsKept) {
  std::mt19937 random(20261223);
  const std::vector<std::string> names = {"A.MUS", "A.STR", "AB.MUS",   "ZAP.MUS",  "ZAP1.MUS", "ZAP.WDS",
                                          "X.PRG", ".MUS",  "TUNE.MUS", "TUNE.PIC", "tune.MUS", "B C.MUS"};
  for (int round = 0; round < 300; ++round) {
    const int count = static_cast<int>(random() % 40) + 1;
    std::vector<std::string> picked;
    for (int k = 0; k < count; ++k) picked.push_back(names[random() % names.size()]);
    Catalogue catalogue = catalogueOf(picked);
    const EntryOrder songsByName = markAllCompanions(catalogue);
    // The Long pass's texts: one for each song, in directory order.
    for (const CatalogueEntry& entry : catalogue.entries)
      if (entry.flags != 0) catalogue.texts.push_back(songTextOf({std::to_string(entry.blocks)}));
    // The expected list is taken before compacting, while the unflagged entries still stand
    // between the songs.
    std::vector<CatalogueEntry> kept;
    for (const CatalogueEntry& entry : catalogue.entries)
      if (entry.flags != 0) kept.push_back(entry);
    std::vector<SongText> keptTexts = catalogue.texts;
    bubbleSort(kept, keptTexts, static_cast<int>(kept.size()));

    // Compacting comes first and returns the order in terms of the new places; the order from the
    // marks would point to the wrong entries by then.
    sortCatalogue(catalogue, compactCatalogue(catalogue, songsByName));
    ASSERT_EQ(catalogue.entryCount, static_cast<std::int16_t>(kept.size())) << "round " << round;
    for (std::size_t k = 0; k < kept.size(); ++k) {
      ASSERT_EQ(catalogue.entries[k].name, kept[k].name) << "round " << round << " entry " << k;
      ASSERT_EQ(catalogue.entries[k].blocks, kept[k].blocks) << "round " << round << " entry " << k;
      // Each text holds its own entry's block count, so a text that parted from its entry would
      // show here.
      ASSERT_EQ(lineText(catalogue.texts[k], 0), std::to_string(kept[k].blocks)) << "round " << round;
    }
  }
}

}  // namespace
