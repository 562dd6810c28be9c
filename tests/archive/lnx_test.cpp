/*
 * Checks how an LNX archive's directory is read on three levels: the header from the first block,
 * one entry from a buffer, and the whole directory through a stream. The first two levels fill a
 * DirectoryBuffer by hand and look at what the reader leaves unread behind its front. The last
 * builds whole archives, some with values that contradict their contents, and hands them to
 * readBuilt, which keeps the entries, the outcome and the block that follows. Bad input can end in
 * a numbered failure or in a stop with a message, and the tests keep the two apart.
 */
#include "archive/lnx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/directory_reading.h"
#include "archive/field_value.h"
#include "support/archive_builder.h"
#include "support/entry_name.h"
#include "support/failure.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

Bytes text(const std::string& s) { return bytesOf(s); }

// In the hand-written cases the whole run of zeros is passed over and then one more byte, whatever
// it is: an X, a Z, a 9 or a carriage return. The two numbers follow, each ended by a carriage
// return. With seven zeros and "Q 4\r5\r" the Q is dropped and the header reads 4 blocks and 5
// entries. Runs of two zeros before that are passed by as ordinary bytes.
TEST(ReadLnxHeader, FindsTheDirectoryAfterTheFirstRunOfThreeZeros) {
  struct Case {
    std::string what;
    Bytes first;  // the start of the first block; zeros follow up to 254 bytes
    int directoryBlocks;
    int entryCount;
    std::string left;  // the start of what the buffer holds afterwards
  };
  const Bytes built = lnxArchive({patternFile("TUNE.MUS", 10)});
  const std::vector<Case> cases = {
      {"built archive", Bytes(built.begin(), built.begin() + 254), 1, 1, "TUNE.MUS\xA0"},
      {"zeros at the start", joined({{0, 0, 0, 0, 0, 'X'}, text(" 2 \r 3 \rREST")}), 2, 3, "REST"},
      {"a carriage return dropped", joined({{0, 0, 0, 13}, text(" 1 \r 0 \rE")}), 1, 0, "E"},
      {"runs of two", joined({text("A"), {0, 0}, text("B"), {0, 0}, text("C"), {0, 0, 0}, text("Z1\r2\rN")}), 1, 2,
       "N"},
      {"a long run", joined({text("A"), Bytes(7, 0), text("Q 4\r5\r")}), 4, 5, ""},
      {"text after the size", joined({{1, 0, 0, 0, 13}, text(" 1  ABC\r 7 \r")}), 1, 7, ""},
      {"zero bytes in a field", joined({{0, 0, 0, 9}, text("3\r"), {'4', 0, 'X', 13}, text("F")}), 3, 4, "F"},
  };
  for (const Case& c : cases) {
    DirectoryBuffer buffer{block(c.first), 0};
    DirectoryHeader header = readLnxHeader(buffer);
    EXPECT_EQ(header.directoryBlocks, c.directoryBlocks) << c.what;
    EXPECT_EQ(header.entryCount, c.entryCount) << c.what;
    const Bytes left(directoryBytes(buffer).begin() + static_cast<std::ptrdiff_t>(buffer.front),
                     directoryBytes(buffer).end());
    // Compares no more than the expected start, since zeros fill the rest of the block. An empty
    // expectation therefore checks nothing here.
    EXPECT_EQ(textOf(left).substr(0, c.left.size()), c.left) << c.what;
  }
}

// Two outcomes are told apart. Without three zeros in a row in the 254 bytes the reader stops with
// the message; with such a run but without two complete fields after it, it raises failure 5. An
// all-zero block counts as the second kind, because it does hold the run.
TEST(ReadLnxHeader, EndsTheRunWhenTheFirstBlockHoldsNoDirectory) {
  struct Case {
    std::string what;
    Bytes first;
    // -1 means that no failure was raised.
    int failure;
    std::string stop;
  };
  const std::vector<Case> cases = {
      {"run ending at byte 254", joined({Bytes(251, 'A'), {0, 0, 0}}), 5, ""},
      {"run ending at byte 253", joined({Bytes(250, 'A'), {0, 0, 0, 'X'}}), 5, ""},
      {"two zeros at 253 and 254", joined({Bytes(252, 'A'), {0, 0}}), -1, "Error in file"},
      {"no zeros", Bytes(254, 'A'), -1, "Error in file"},
      {"only runs of two", joined({text("A"), {0, 0}, text("B"), {0, 0}, Bytes(248, 'C')}), -1, "Error in file"},
      {"an empty archive", Bytes(254, 0), 5, ""},
      {"one field only", joined({{0, 0, 0, 13}, text(" 1 \r")}), 5, ""},
  };
  for (const Case& c : cases) {
    DirectoryBuffer buffer{block(c.first), 0};
    std::string stop;
    // The stop is caught inside and the failure outside. A failure leaves before the assignment,
    // so stop stays empty in those cases.
    int failure = failureOf([&] { stop = stopOf([&] { readLnxHeader(buffer); }); });
    EXPECT_EQ(failure, c.failure) << c.what;
    EXPECT_EQ(stop, c.stop) << c.what;
  }
}

// The stored name becomes exactly 16 bytes: shifted spaces turn into spaces, a longer name is cut,
// a shorter one is filled up with spaces, and other bytes such as 0 or 0xC0 stay as they are. A
// number field that is empty or starts with no number gives 0, and negative numbers are kept.
TEST(ReadLnxEntry, TakesNameBlocksAndLastValue) {
  struct Case {
    Bytes fields;
    EntryName name;
    int blocks;
    int last;
  };
  const Bytes a0(8, 0xA0);
  // An entry is four fields, each ended by a carriage return.
  const std::vector<Case> cases = {
      {joined({text("TUNE.MUS"), a0, text("\r"),  // the name, padded with shifted spaces
               text(" 10 \r"),                    // the block count
               text("P\r"),                       // the file type, not read
               text(" 77 \r")}),                  // the last block's value
       nameOf("TUNE.MUS"), 10, 77},
      {text("ABCDE\r1\rS\r5\r"), nameOf("ABCDE"), 1, 5},
      {text("\r\r\r\r"), nameOf(""), 0, 0},
      {joined({text("ABCDEFGHIJKLMNOP"), {0xA0, 0xA0, 'Q', 0xA0}, text("\rX\rUSR\r 255 \r")}),
       nameOf("ABCDEFGHIJKLMNOP"), 0, 255},
      {joined({text("A"), {0xA0}, text("B"), {0, 0xC0, 0xDD}, text("\r -3 \r\r 2 \r")}),
       nameOf(textOf(joined({text("A B"), {0, 0xC0, 0xDD}, Bytes(10, ' ')}))), -3, 2},
  };
  for (const Case& c : cases) {
    // The bytes after the fourth carriage return must be left over, which shows that the reader
    // takes one entry and no more.
    DirectoryBuffer buffer{joined({c.fields, text("NEXT")}), 0};
    CatalogueEntry entry;
    // A value set beforehand shows that the reader leaves the flags alone.
    entry.flags = 3;
    readLnxEntry(buffer, entry, 1);
    EXPECT_EQ(entry.name, c.name) << textOf(c.fields);
    EXPECT_EQ(entry.blocks, c.blocks) << textOf(c.fields);
    EXPECT_EQ(entry.lastBlockBytes, c.last) << textOf(c.fields);
    EXPECT_EQ(entry.flags, 3) << textOf(c.fields);
    EXPECT_EQ(textOf(Bytes(directoryBytes(buffer).begin() + static_cast<std::ptrdiff_t>(buffer.front),
                           directoryBytes(buffer).end())),
              "NEXT");
  }

  // The last value lacks its field and carriage return, so the entry can't be completed.
  DirectoryBuffer threeFields{text("A\r1\rP\r"), 0};
  CatalogueEntry entry;
  EXPECT_EQ(failureOf([&] { readLnxEntry(threeFields, entry, 1); }), 5);
  // The fraction and the percent sign together are what fails: "1.5" and "7%" are each accepted as
  // numbers in the test of names and numbers below.
  DirectoryBuffer notANumber{text("A\r1.5%\rP\r1\r"), 0};
  EXPECT_EQ(failureOf([&] { readLnxEntry(notANumber, entry, 1); }), 13);
}

// A built archive written to a file and read as a run reads it.
struct LnxRead {
  // Handed to the reader by reference, so the entries read before a failure can still be looked
  // at.
  DirectoryRead read;
  int failure = -1;
  std::string stop;
  Bytes next;  // the block after the directory
};

LnxRead readBuilt(const Bytes& archive) {
  TempDir dir;
  writeFileBytes(dir.file("A.LNX"), archive);
  BlockStream stream = openStreamOn(dir.file("A.LNX"));
  LnxRead r;
  r.failure = failureOf([&] { r.stop = stopOf([&] { readDirectory(stream, ArchiveKind::LNX, r.read); }); });
  // The next block means something only after a directory read to its end; otherwise next stays
  // empty.
  if (r.failure == -1 && r.stop.empty()) r.next = readBlock(stream);
  closeBlockStream(stream);
  return r;
}

// Sizes grow by 97 bytes, so neighbouring entries differ in their directory values: files 1 and 2
// (97 and 194 bytes) fit in one block, file 3 (291 bytes) needs two.
std::vector<ArchiveFile> someFiles(int count) {
  std::vector<ArchiveFile> files;
  for (int i = 1; i <= count; ++i)
    files.push_back(
        patternFile("FILE" + std::to_string(i) + ".PRG", static_cast<std::size_t>(i * 97), static_cast<Byte>(i)));
  return files;
}

void expectEntries(const LnxRead& r, const std::vector<ArchiveFile>& files) {
  // Must hold before the loop indexes both lists. A failed ASSERT leaves this helper but not the
  // test that called it.
  ASSERT_EQ(r.read.entries.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(trimmedName(r.read.entries[i]), textOf(files[i].name)) << i;
    EXPECT_EQ(r.read.entries[i].blocks, blocksFor(files[i].data.size())) << i;
    EXPECT_EQ(r.read.entries[i].lastBlockBytes, lastValueFor(files[i].data.size())) << i;
  }
}

// Names of every length up to past sixteen bytes, with shifted spaces, spaces and zero
// bytes in them, and numbers read the quick way and the full way, each at the buffer's end
// and with more bytes after it: the entry as the fields themselves give it.
TEST(ReadLnxEntry, AnyNameAndNumbersWhereverTheEntryEnds) {
  // No carriage return may stand here, as it would end the name early and shift the fields after
  // it.
  const Bytes pool = {'A', 0xA0, 'Z', ' ', 0x00, 0xFF, '.', 0xC1, 'm', 0xA0, 0xA0};
  const std::vector<std::string> numbers = {"1", " 255 ", "", "32767", "-32768", "-3", "1.5", "&H10", "7%"};
  for (std::size_t length = 0; length <= 20; ++length) {
    for (const std::string& number : numbers) {
      for (bool atTheEnd : {true, false}) {
        Bytes name;
        // Steps of 7 through 11 bytes reach each pool place once in 11 steps, and the length moves
        // the start. Length 3 takes places 3, 10 and 6: a space, 0xA0 and a dot.
        for (std::size_t k = 0; k < length; ++k) name.push_back(pool[(k * 7 + length) % pool.size()]);
        EntryName expected;
        expected.fill(' ');
        for (std::size_t k = 0; k < std::min<std::size_t>(length, 16); ++k)
          expected[k] = name[k] == 0xA0 ? Byte{' '} : name[k];
        const Bytes field = text(number);
        const Bytes tail = atTheEnd ? Bytes{} : Bytes(20, 'x');
        DirectoryBuffer buffer{joined({name, text("\r"), field, text("\rP\r"), field, text("\r"), tail}), 0};
        CatalogueEntry entry;
        readLnxEntry(buffer, entry, 1);
        const std::string what = concat({std::to_string(length), " ", number, atTheEnd ? " at the end" : ""});
        ASSERT_EQ(entry.name, expected) << what;
        ASSERT_EQ(entry.blocks, fieldValue(field)) << what;
        ASSERT_EQ(entry.lastBlockBytes, fieldValue(field)) << what;
        // What remains is exactly the tail, so the entry was used up whether or not bytes follow
        // it.
        ASSERT_EQ(bufferLength(buffer), tail.size()) << what;
      }
    }
  }
}

TEST(LnxDirectory, ReadsBuiltArchivesWhereverTheLeadInEnds) {
  // Up to 230 the two header fields still end in the first block; the entries after them
  // run across into the second.
  for (std::size_t leadIn : {94, 3, 4, 200, 230}) {
    const std::vector<ArchiveFile> files = someFiles(3);
    LnxOptions options;
    options.leadInLength = leadIn;
    LnxRead r = readBuilt(lnxArchive(files, options));
    ASSERT_EQ(r.failure, -1) << leadIn;
    ASSERT_EQ(r.stop, "") << leadIn;
    expectEntries(r, files);
    // The stream stands at the first file's data.
    EXPECT_EQ(r.next, block(files[0].data)) << leadIn;
  }
}

TEST(LnxDirectory, ReadsADirectoryOfManyBlocks) {
  const std::vector<ArchiveFile> files = someFiles(60);
  LnxRead r = readBuilt(lnxArchive(files));
  ASSERT_EQ(r.failure, -1);
  // Guards the test itself: the directory must really span several blocks for the checks below to
  // mean anything.
  EXPECT_GT(r.read.header.directoryBlocks, 3);
  expectEntries(r, files);
  EXPECT_EQ(r.next, block(files[0].data));
}

TEST(LnxDirectory, FailsOnDirectoriesThatDoNotHoldWhatTheyAnnounce) {
  LnxOptions leadInTo254;
  // The lead-in fills the first block, which leaves no room there for the two header fields.
  leadInTo254.leadInLength = 254;
  EXPECT_EQ(readBuilt(lnxArchive(someFiles(2), leadInTo254)).failure, 5);

  // The header reader sees the first block only: its fields must end there.
  LnxOptions headerAcrossBlocks;
  headerAcrossBlocks.leadInLength = 240;
  EXPECT_EQ(readBuilt(lnxArchive(someFiles(2), headerAcrossBlocks)).failure, 5);

  LnxOptions leadInPast254;
  // The lead-in now runs past the first block's 254 bytes, and the outcome is the header reader's
  // message for a block without three zeros in a row instead of failure 5.
  leadInPast254.leadInLength = 256;
  EXPECT_EQ(readBuilt(lnxArchive(someFiles(2), leadInPast254)).stop, "Error in file");

  LnxOptions moreEntries;
  moreEntries.entryCount = 4;
  LnxRead more = readBuilt(lnxArchive(someFiles(3), moreEntries));
  EXPECT_EQ(more.failure, 5);
  // Three whole entries and the fourth, whose reading failed: an entry joins the list before its
  // fields are read.
  EXPECT_EQ(more.read.entries.size(), 4u);

  // A directory size too small leaves later entries outside the buffer.
  LnxOptions tooSmall;
  tooSmall.directoryBlocks = 1;
  EXPECT_EQ(readBuilt(lnxArchive(someFiles(30), tooSmall)).failure, 5);

  // An archive that ends inside its directory reads zeros, which hold no carriage return.
  Bytes cut = lnxArchive(someFiles(30));
  // Leaves the first block and 146 bytes of the second.
  cut.resize(400);
  LnxRead r = readBuilt(cut);
  EXPECT_EQ(r.failure, 5);
  // The list grows with the reading and isn't sized by the announced count, so it ends short of
  // 30.
  EXPECT_LT(r.read.entries.size(), 30u);

  // An empty file reads as a block of zeros, which holds the run of three but no fields, hence a
  // failure and no message.
  EXPECT_EQ(readBuilt(Bytes{}).failure, 5);
}

TEST(LnxDirectory, ReadsFewerEntriesThanTheDirectoryHolds) {
  LnxOptions fewer;
  fewer.entryCount = 1;
  const std::vector<ArchiveFile> files = someFiles(3);
  LnxRead r = readBuilt(lnxArchive(files, fewer));
  ASSERT_EQ(r.failure, -1);
  expectEntries(r, {files[0]});
  // The stream's place follows the announced directory size, not the number of entries taken: the
  // two unread entries are passed over too.
  EXPECT_EQ(r.next, block(files[0].data));
}

}  // namespace
