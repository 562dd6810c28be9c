// Whole runs of the built program on real files: the corpus archives as they are, and the
// real songs packed into archives at test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/corpus.h"
#include "support/expected_songs.h"
#include "support/process.h"
#include "support/same_text.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

const std::filesystem::path CORPUS = corpusFolder();
const std::string FAILURE_HEAD = " occurred in module MUSDIR   at address ";

#define SKIP_WITHOUT_CORPUS(folder)                    \
  if (!std::filesystem::is_directory(CORPUS / folder)) \
  GTEST_SKIP() << "no corpus folder " << (CORPUS / folder).string() << " (MUSDIR_CORPUS can name the corpus folder)"

// The place the report names, "XXXX:XXXX", or "" when the output holds no report.
std::string failureAddress(const std::string& output) {
  const std::size_t at = output.find(FAILURE_HEAD);
  return at == std::string::npos ? "" : output.substr(at + FAILURE_HEAD.size(), 9);
}

// None of the real archives holds a song, so each one either lists nothing or fails: the
// data pass reads every entry's blocks, and more than 129 blocks do not fit one byte string.
TEST(CorpusRun, RealArchivesListNoSongOrFailOnTheirBlocks) {
  SKIP_WITHOUT_CORPUS("lnx");
  struct Case {
    std::string corpusFile;
    std::string dosName;  // the name it is typed under
    int failure;          // 0: no failure, an empty listing
    const char* why;
  };
  const std::vector<Case> cases = {
      {"lnx/GC97.LNX", "GC97.LNX", 5, "entry 2 has no last-block field: no carriage return left"},
      {"lnx/HAEGAR.LNX", "HAEGAR.LNX", 5, "HAEGAR+8 /ARCADE has 193 blocks"},
      {"lnx/Handjob Lotion.lnx", "HANDJOB.LNX", 5, "THE END......... has 199 blocks"},
      {"lnx/Too Wicked.lnx", "TOOWICK.LNX", 5, "TOO WICKED/FOCUS has 156 blocks"},
      {"lnx/Phobos.lnx", "PHOBOS.LNX", 0, "25 entries of at most 61 blocks, names with graphics"},
      {"lnx/party-demo.lnx", "PARTYDEM.LNX", 0, "3 entries of at most 114 blocks"},
      {"lnx/test1.lnx", "TEST1.LNX", 0, "cbmconvert's numbers without trailing blanks"},
      {"ark/Tpztools.ark", "TPZTOOLS.ARK", 0, "5 entries, unpadded names"},
      {"ark/Turbo_Assembler5t.ark", "TURBOASM.ARK", 0, "3 entries, leftover bytes after the slots"},
  };
  std::map<std::string, std::string> addresses;
  for (const Case& c : cases) {
    const Bytes archive = readFileBytes((CORPUS / c.corpusFile).string());
    const std::string base = c.dosName.substr(0, c.dosName.size() - 4);
    const char kind = c.dosName.back() == 'X' ? 'L' : 'A';
    for (char format : {'S', 'L'}) {
      SCOPED_TRACE(c.corpusFile + " as " + c.dosName + " in format " + format + ": " + c.why);
      TempDir dir;
      writeFileBytes(dir.file(c.dosName), archive);
      ProcessResult run = runMusdir(dir.path, bytesOf(c.dosName + "\r" + format));
      EXPECT_EQ(run.exitStatus, 0);
      const std::string listing = base + "." + kind + format;
      EXPECT_EQ(filesIn(dir), (std::vector<std::string>{std::min(c.dosName, listing), std::max(c.dosName, listing)}));
      EXPECT_TRUE(readFileBytes(dir.file(listing)).empty());
      EXPECT_PRED_FORMAT2(sameText, readFileBytes(dir.file(c.dosName)), archive) << "the archive is only read";
      if (c.failure == 0) {
        EXPECT_EQ(run.output.find("Error"), std::string::npos) << run.output;
        // No song, so no count-down; the wipe of its row comes all the same.
        EXPECT_TRUE(run.output.ends_with("format ? " + std::string(1, format) + "\n    \n")) << run.output;
      } else {
        EXPECT_NE(run.output.find("Error 0" + std::to_string(c.failure) + FAILURE_HEAD), std::string::npos)
            << run.output;
        addresses[c.dosName] = failureAddress(run.output);
      }
    }
  }
  // The three archives with long entries fail at one place, in the data pass; GC97 fails
  // elsewhere, while its directory is read.
  EXPECT_EQ(addresses["HAEGAR.LNX"], addresses["HANDJOB.LNX"]);
  EXPECT_EQ(addresses["HAEGAR.LNX"], addresses["TOOWICK.LNX"]);
  EXPECT_NE(addresses["HAEGAR.LNX"], addresses["GC97.LNX"]);
}

// One real song file as it goes into a test archive.
struct RealFile {
  std::string corpusPath;  // relative to the corpus, the key of the expected texts
  Bytes stem;              // the C64-style base name, at most 12 bytes
  bool isStr = false;      // a .STR companion, not a song
  Bytes data;
};

// The stem of a host file name as a C64 name: upper-cased, without its extension, cut to
// 12 bytes. The Stereo Sidplayer disk's names began with the pound sign (0x5C), which the
// corpus stores as an underscore.
Bytes c64Stem(const std::filesystem::path& path) {
  std::string stem = path.stem().string();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (path.parent_path().filename() == "stereoplayer105" && stem.starts_with('_')) stem[0] = 0x5C;
  stem = stem.substr(0, 12);
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  return bytesOf(stem);
}

std::vector<RealFile> realSongFiles() {
  std::vector<RealFile> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(CORPUS / "mus")) {
    if (!item.is_regular_file()) continue;
    RealFile file;
    file.corpusPath = std::filesystem::relative(item.path(), CORPUS).generic_string();
    file.stem = c64Stem(item.path());
    std::string extension = item.path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    file.isStr = extension == ".STR";
    file.data = readFileBytes(item.path().string());
    files.push_back(std::move(file));
  }
  // Reverse path order: companions stand before their songs, and the directory is far from
  // name order.
  std::sort(files.begin(), files.end(),
            [](const RealFile& a, const RealFile& b) { return a.corpusPath > b.corpusPath; });
  return files;
}

Bytes withSuffix(Bytes stem, const char* suffix) {
  const Bytes tail = bytesOf(suffix);
  stem.insert(stem.end(), tail.begin(), tail.end());
  return stem;
}

// The listing's lines, each without its CR LF; false when the bytes do not end in CR LF.
bool splitLines(const Bytes& listing, std::vector<Bytes>& lines) {
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < listing.size(); ++i) {
    if (listing[i] == 13 && listing[i + 1] == 10) {
      lines.emplace_back(listing.begin() + static_cast<std::ptrdiff_t>(start),
                         listing.begin() + static_cast<std::ptrdiff_t>(i));
      start = i + 2;
      ++i;
    }
  }
  return start == listing.size();
}

struct ListedSong {
  Bytes name;  // 16 bytes, space-filled, as the directory reader stores it
  Bytes stem;
  std::string corpusPath;
  bool withStr = false;
};

std::string firstLineHead(int blocks, const Bytes& stem, bool withStr) {
  char count[8];
  std::snprintf(count, sizeof count, " %3d  ", blocks);
  std::string head = count + textOf(stem) + std::string(12 - stem.size(), ' ') + " ";
  return head + (withStr ? ".MUS.STR        " : ".MUS            ") + "     ";
}

TEST(CorpusRun, RealSongsPackedIntoArchivesGiveTheirTextsInNameOrder) {
  SKIP_WITHOUT_CORPUS("mus");
  const auto expected = readExpectedSongs((CORPUS / "expected" / "song-texts.json").string());
  ASSERT_FALSE(expected.empty());
  const std::vector<RealFile> real = realSongFiles();
  ASSERT_EQ(real.size(), expected.size());

  // Stems kept as text: a set of byte vectors makes g++ 12 at -O3 warn falsely of an oversized compare.
  std::set<std::string> songStems, strStems;
  for (const RealFile& file : real) {
    ASSERT_TRUE((file.isStr ? strStems : songStems).insert(textOf(file.stem)).second)
        << "stem not unique: " << file.corpusPath;
    ASSERT_LE(file.stem.size(), 12u);
    const auto found = expected.find(file.corpusPath);
    ASSERT_NE(found, expected.end()) << file.corpusPath;
    // The expected lines assume the stored values of real archive writers.
    EXPECT_EQ(blocksFor(file.data.size()), found->second.blocks) << file.corpusPath;
    EXPECT_EQ(lastValueFor(file.data.size()), found->second.lastBlockBytes) << file.corpusPath;
  }

  struct Case {
    std::string what;
    std::string archiveName;
    bool lnx;
    bool strsAsSongs;  // pack each .STR under a .MUS name, alone, to list its own text
  };
  const std::vector<Case> cases = {
      {"songs and companions, LNX", "REAL.LNX", true, false},
      {"songs and companions, ARK", "REAL.ARK", false, false},
      {"companions as songs, LNX", "STRS.LNX", true, true},
      {"companions as songs, ARK", "STRS.ARK", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ArchiveFile> files;
    std::vector<ListedSong> songs;
    for (const RealFile& file : real) {
      if (c.strsAsSongs && !file.isStr) continue;
      const bool song = c.strsAsSongs || !file.isStr;
      files.push_back(fileOf("", file.data));
      files.back().name = withSuffix(file.stem, song ? ".MUS" : ".STR");
      if (!song) continue;
      Bytes name = files.back().name;
      name.resize(16, ' ');
      songs.push_back({name, file.stem, file.corpusPath, !c.strsAsSongs && strStems.count(textOf(file.stem)) > 0});
    }
    // Listed in the byte order of the stored 16-byte names.
    std::sort(songs.begin(), songs.end(), [](const ListedSong& a, const ListedSong& b) { return a.name < b.name; });

    TempDir dir;
    writeFileBytes(dir.file(c.archiveName), c.lnx ? lnxArchive(files) : arkArchive(files));
    ProcessResult run = runMusdir(dir.path, bytesOf(c.archiveName + "\rL"));
    EXPECT_EQ(run.exitStatus, 0);
    ASSERT_EQ(run.output.find("Error"), std::string::npos) << run.output;
    const std::string listingName = c.archiveName.substr(0, 4) + (c.lnx ? ".LL" : ".AL");
    std::vector<Bytes> lines;
    ASSERT_TRUE(splitLines(readFileBytes(dir.file(listingName)), lines));
    ASSERT_EQ(lines.size(), songs.size() * 6);
    std::vector<std::string> listedStems, wantedStems;
    for (std::size_t s = 0; s < songs.size(); ++s) {
      listedStems.push_back(textOf(lines[s * 6]).substr(6, 12));
      wantedStems.push_back(textOf(songs[s].stem) + std::string(12 - songs[s].stem.size(), ' '));
    }
    ASSERT_EQ(listedStems, wantedStems) << "songs in the byte order of their names";

    for (std::size_t s = 0; s < songs.size(); ++s) {
      const ListedSong& song = songs[s];
      const ExpectedSong& want = expected.at(song.corpusPath);
      SCOPED_TRACE(song.corpusPath);
      const std::string head = firstLineHead(want.blocks, song.stem, song.withStr);
      const Bytes* group = &lines[s * 6];
      ASSERT_GE(group[0].size(), 40u);
      EXPECT_EQ(textOf(group[0]).substr(0, 40), head);
      EXPECT_EQ(hexOf(Bytes(group[0].begin() + 40, group[0].end())), want.linesHex[0]);
      for (std::size_t k = 1; k < 5; ++k) {
        ASSERT_GE(group[k].size(), 40u) << "line " << k + 1;
        EXPECT_EQ(textOf(group[k]).substr(0, 40), std::string(40, ' ')) << "line " << k + 1;
        EXPECT_EQ(hexOf(Bytes(group[k].begin() + 40, group[k].end())), want.linesHex[k]) << "line " << k + 1;
        if (::testing::Test::HasFailure()) return;
      }
      EXPECT_TRUE(group[5].empty());
      // The first line that differs says what is wrong; the rest of a real collection
      // would say it again for every song.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
