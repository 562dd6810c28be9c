// The index of a collection (--format=jsonl, --format=csv) read back by real readers:
// record for record the songs of the Long listings of the same run, each song's digest
// that of the file an extractor gives back, odd names and paths carried whole, and the
// README's examples run as they stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "archive/block_stream.h"
#include "support/collection_run.h"
#include "support/index_reader.h"

namespace fs = std::filesystem;

namespace {

bool haveProgram(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

std::vector<std::string> withPaths(std::vector<std::string> args, const std::vector<std::string>& paths) {
  args.insert(args.end(), paths.begin(), paths.end());
  return args;
}

// A song of the Long listing (--utf8) as its six lines show it.
struct ListedSong {
  long long blocks = 0;
  std::string name;
  std::string companions;
  std::array<std::string, 5> text;
};

// The characters of a UTF-8 line, one string each, so that columns can be counted.
std::vector<std::string> charactersOf(const std::string& line) {
  std::vector<std::string> characters;
  for (std::size_t at = 0; at < line.size();) {
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(line[at]);
    if (lead >= 0xF0)
      length = 4;
    else if (lead >= 0xE0)
      length = 3;
    else if (lead >= 0xC0)
      length = 2;
    characters.push_back(line.substr(at, length));
    at += length;
  }
  return characters;
}

std::string columns(const std::vector<std::string>& characters, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t k = from; k < std::min(to, characters.size()); ++k) text += characters[k];
  return text;
}

std::string withoutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The songs of Long listings in UTF-8, one after the other, as -c -l --utf8 writes them.
std::vector<ListedSong> listedSongs(const std::string& listings) {
  std::vector<std::string> lines;
  std::stringstream in(listings);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<ListedSong> songs;
  for (std::size_t k = 0; k + 6 <= lines.size(); k += 6) {
    const std::vector<std::string> first = charactersOf(lines[k]);
    ListedSong song;
    song.blocks = std::stoll(columns(first, 1, 4));
    song.name = withoutTrailingBlanks(columns(first, 6, 18));
    const std::string marks = columns(first, 19, 35);
    for (const char* suffix : {"STR", "WDS", "PIC"})
      if (marks.find(concat({".", suffix})) != std::string::npos)
        song.companions += song.companions.empty() ? suffix : concat({" ", suffix});
    song.text[0] = withoutTrailingBlanks(columns(first, 40, first.size()));
    for (std::size_t j = 1; j < 5; ++j) {
      const std::vector<std::string> next = charactersOf(lines[k + j]);
      song.text[j] = withoutTrailingBlanks(columns(next, 40, next.size()));
    }
    songs.push_back(song);
  }
  return songs;
}

// The host's files of a collection and what it holds.
struct Collection {
  TempDir dir;
  std::vector<std::string> good;  // the archives that catalogue, by path from dir, in path order
  std::string broken;             // one that fails
};

// Song files for cbmconvert to pack, under host names in small letters (cbmconvert makes
// them PETSCII capitals): a text naming a composer, a song of many blocks, a companion.
const std::vector<std::pair<std::string, Bytes>>& nativeSongs() {
  static const std::vector<std::pair<std::string, Bytes>> songs = {
      {"mars.mus", songData({"MARS", "GUSTAV HOLST", "BRINGER OF WAR"}, 5400)},
      {"mars.str", patternFile("X", 3000).data},
      {"long.mus", songData({"A LONG ONE", "", "  SPACED OUT  "}, 100 * BLOCK_SIZE + 17)},
      {"tiny.mus", songData({"TINY"}, 20)},
  };
  return songs;
}

// A collection in `c64/` of the temporary folder: an LNX archive packed by cbmconvert, ARK
// and LNX archives of the test's builder holding odd names and texts, archives under odd
// host names (quotes, commas, control characters, bytes that are no UTF-8), one archive
// that fails and a file that is no archive. The same song stands in several archives.
void fillCollection(Collection& c) {
  const std::string root = c.dir.file("c64");
  fs::create_directories(root + "/packed");
  fs::create_directories(root + "/odd");
  TempDir native;
  std::vector<std::string> args = {"-v0", "-n", "-L", root + "/packed/songs.lnx"};
  for (const auto& [name, data] : nativeSongs()) {
    writeFileBytes(native.file(name), data);
    args.push_back(name);
  }
  const ProcessResult packed = runProgramIn(native.path, {}, "/usr/bin/cbmconvert", 20000, args);
  ASSERT_EQ(packed.exitStatus, 0) << packed.output;

  const std::vector<ArchiveFile> oddFiles = {
      fileOf("A\"B,C\\D.MUS", songData({"\"QUOTED\", TEXT", "A,B;C", "\xC0\xC0\xDD LINE"}, 700)),
      patternFile("A\"B,C\\D.STR", 100),
      fileOf("E\x01\xA0"
             "F.MUS",
             songData({"CONTROL"}, 300)),
      patternFile("PLAYER", 40 * BLOCK_SIZE),
      fileOf("Z.MUS", songData({}, 10)),
      patternFile("Z.PIC", 10),
      patternFile("Z.WDS", 10),
  };
  writeFileBytes(root + "/odd/names.ark", arkArchive(oddFiles));
  writeFileBytes(root + "/odd/names.lnx", lnxArchive(oddFiles));
  for (const char* name : {"say \"hi\", ok.lnx", "new\nline\r.ark", "ctl\x01\x1f\x7f.lnx", "bad\xff\xfe\xc3.lnx"})
    writeFileBytes(
        root + "/odd/" + name,
        smallArchive(std::string(name).find(".ark") != std::string::npos ? ArchiveKind::ARK : ArchiveKind::LNX,
                     "SAME"));
  writeFileBytes(root + "/odd/broken.lnx", bytesOf("no archive at all"));
  // A folder of loose songs, one of them under a name of quotes and a comma.
  fs::create_directories(root + "/loose");
  writeFileBytes(root + "/loose/waltz.mus", songData({"A LOOSE WALTZ", "IN THREE"}, 900));
  writeFileBytes(root + "/loose/waltz.str", patternFile("X", 50).data);
  writeFileBytes(root + "/loose/\"q\",1.mus", songData({"QUOTED HOST NAME"}, 40));
  writeFileBytes(root + "/notes.txt", bytesOf("not an archive"));
  c.broken = "c64/odd/broken.lnx";
  c.good.push_back("c64/loose");  // a song folder comes where -c takes it, by its path
  for (const char* name : {"bad\xff\xfe\xc3.lnx", "ctl\x01\x1f\x7f.lnx", "names.ark", "names.lnx", "new\nline\r.ark",
                           "say \"hi\", ok.lnx"})
    c.good.push_back(concat({"c64/odd/", name}));
  c.good.push_back("c64/packed/songs.lnx");
}

// The path a record names, as the host has it.
std::string hostPath(const IndexRecord& record) { return record.pathBytes ? *record.pathBytes : record.path; }

TEST(Index, RecordsAreTheSongsOfTheListingsOfTheSameRunInJsonLinesAndCsv) {
  if (!havePython() || !haveProgram("/usr/bin/cbmconvert")) GTEST_SKIP() << "python3 or cbmconvert is missing";
  Collection c;
  fillCollection(c);
  if (HasFatalFailure()) return;
  const SplitResult listings = musdirIn(c.dir.path, {"-c", "--no-filename", "-l", "--utf8", "c64"});
  ASSERT_EQ(listings.exitStatus, 1) << listings.errors;
  for (const char* format : {"jsonl", "csv"}) {
    for (const char* jobs : {"1", "7"}) {
      SCOPED_TRACE(concat({format, " with jobs ", jobs}));
      const SplitResult run = musdirIn(c.dir.path, {concat({"--format=", format}), "-j", jobs, "-s", "c64"});
      // The broken archive fails as it does for listings, and gives no record.
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.errors, listings.errors);
      writeFileBytes(c.dir.file("index"), bytesOf(run.output));
      const IndexReading reading = std::string(format) == "jsonl" ? readJsonLinesIndex(c.dir.file("index"))
                                                                  : readCsvIndex(c.dir.file("index"));
      ASSERT_TRUE(reading.read) << reading.error;
      if (std::string(format) == "csv") {
        EXPECT_EQ(reading.header.size(), 13u);
      }
      EXPECT_EQ(filesIn(c.dir), (std::vector<std::string>{"c64", "index"})) << "no listing is written";

      const std::vector<ListedSong> songs = listedSongs(listings.output);
      ASSERT_EQ(reading.records.size(), songs.size());
      std::vector<std::string> paths;
      for (std::size_t k = 0; k < songs.size(); ++k) {
        const IndexRecord& record = reading.records[k];
        SCOPED_TRACE(describe(record));
        EXPECT_EQ(record.name, songs[k].name);
        EXPECT_EQ(record.blocks, songs[k].blocks);
        EXPECT_EQ(record.companions, songs[k].companions);
        EXPECT_EQ(record.text, songs[k].text);
        const bool loose = hostPath(record) == "c64/loose";
        EXPECT_EQ(record.file, record.name + (loose ? ".mus" : ".MUS"));
        EXPECT_EQ(record.kind, loose ? "folder" : hostPath(record).ends_with(".ark") ? "ark" : "lnx");
        EXPECT_EQ(record.sha256.size(), 64u);
        if (paths.empty() || paths.back() != hostPath(record)) paths.push_back(hostPath(record));
      }
      // In the order of -c, each archive once; in CSV a path that is no UTF-8 has U+FFFD.
      std::vector<std::string> expected = c.good;
      if (std::string(format) == "csv") expected[1] = "c64/odd/bad\ufffd\ufffd\ufffd.lnx";
      EXPECT_EQ(paths, expected);
    }
  }
}

// What sha256sum says of each file of a folder, by name.
std::map<std::string, std::string> digestsOfFiles(const std::string& folder) {
  std::map<std::string, std::string> digests;
  for (const auto& item : fs::directory_iterator(folder)) {
    // From its standard input: the digest of an odd name's file is not marked then.
    const ProcessResult run = runProgramIn(folder, readFileBytes(item.path().string()), "/usr/bin/sha256sum");
    digests[item.path().filename().string()] = run.output.substr(0, 64);
  }
  return digests;
}

std::string lowered(std::string text) {
  for (char& ch : text)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 0x20);
  return text;
}

TEST(Index, DigestsAreThoseOfTheSongFilesAnExtractorGivesBack) {
  if (!havePython() || !haveProgram("/usr/bin/cbmconvert")) GTEST_SKIP() << "python3 or cbmconvert is missing";
  Collection c;
  fillCollection(c);
  if (HasFatalFailure()) return;
  const SplitResult run = musdirIn(c.dir.path, {"--format=jsonl", "c64/packed", "c64/odd/names.ark", "c64/loose"});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  writeFileBytes(c.dir.file("index.jsonl"), bytesOf(run.output));
  const IndexReading reading = readJsonLinesIndex(c.dir.file("index.jsonl"));
  ASSERT_TRUE(reading.read) << reading.error;

  // cbmconvert names each extracted file after its entry, small letters and ".prg".
  std::map<std::string, std::map<std::string, std::string>> extracted;
  for (const auto& [archive, option] : {std::pair{"c64/packed/songs.lnx", "-l"}, {"c64/odd/names.ark", "-k"}}) {
    TempDir out;
    const ProcessResult unpacked =
        runProgramIn(out.path, {}, "/usr/bin/cbmconvert", 20000, {"-v0", "-N", option, c.dir.file(archive)});
    ASSERT_EQ(unpacked.exitStatus, 0) << unpacked.output;
    extracted[archive] = digestsOfFiles(out.path);
  }
  std::size_t compared = 0;
  for (const IndexRecord& record : reading.records) {
    const std::map<std::string, std::string>& files = extracted[record.path];
    const auto file = files.find(lowered(record.file) + ".prg");
    if (file == files.end()) continue;  // a name that the host cannot take as it is
    EXPECT_EQ(record.sha256, file->second) << describe(record);
    ++compared;
  }
  // The three songs packed by cbmconvert, the plain-named songs of the ARK archive.
  EXPECT_GE(compared, 4u);
  // A loose song's digest is its own file's.
  std::size_t loose = 0;
  for (const IndexRecord& record : reading.records) {
    if (record.kind != "folder") continue;
    const Bytes file = readFileBytes(c.dir.file("c64/loose/" + record.file));
    EXPECT_EQ(record.bytes, static_cast<long long>(file.size())) << describe(record);
    EXPECT_EQ(record.sha256, runProgramIn("/", file, "/usr/bin/sha256sum").output.substr(0, 64)) << describe(record);
    ++loose;
  }
  EXPECT_EQ(loose, 2u);
  for (const auto& [name, data] : nativeSongs()) {
    if (!name.ends_with(".mus")) continue;
    const std::string& song = name;  // clang 14 cannot capture a structured binding
    const auto found = std::find_if(reading.records.begin(), reading.records.end(),
                                    [&song](const IndexRecord& r) { return lowered(r.file) == song; });
    ASSERT_NE(found, reading.records.end()) << name;
    EXPECT_EQ(found->bytes, static_cast<long long>(data.size())) << name;
    EXPECT_EQ(found->sha256, extracted["c64/packed/songs.lnx"][name + ".prg"]) << name;
  }
}

TEST(Index, ADiskImagesDigestsAreThoseOfTheFilesOfItsChains) {
  if (!havePython() || !haveProgram("/usr/bin/cbmconvert")) GTEST_SKIP() << "python3 or cbmconvert is missing";
  TempDir dir;
  std::vector<std::string> args = {"-v0", "-n", "-D4", "songs.d64"};
  for (const auto& [name, data] : nativeSongs()) {
    writeFileBytes(dir.file(name), data);
    args.push_back(name);
  }
  const ProcessResult packed = runProgramIn(dir.path, {}, "/usr/bin/cbmconvert", 20000, args);
  ASSERT_EQ(packed.exitStatus, 0) << packed.output;
  const SplitResult run = musdirIn(dir.path, {"--format=jsonl", "songs.d64"});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  writeFileBytes(dir.file("index.jsonl"), bytesOf(run.output));
  const IndexReading reading = readJsonLinesIndex(dir.file("index.jsonl"));
  ASSERT_TRUE(reading.read) << reading.error;
  TempDir out;
  const ProcessResult unpacked =
      runProgramIn(out.path, {}, "/usr/bin/cbmconvert", 20000, {"-v0", "-N", "-d", dir.file("songs.d64")});
  ASSERT_EQ(unpacked.exitStatus, 0) << unpacked.output;
  const std::map<std::string, std::string> extracted = digestsOfFiles(out.path);
  ASSERT_EQ(reading.records.size(), 3u);
  for (const IndexRecord& record : reading.records) {
    EXPECT_EQ(record.kind, "d64");
    const auto file = extracted.find(lowered(record.file) + ".prg");
    ASSERT_NE(file, extracted.end()) << describe(record);
    EXPECT_EQ(record.sha256, file->second) << describe(record);
    EXPECT_EQ(record.bytes, static_cast<long long>(readFileBytes(dir.file(lowered(record.file))).size()));
  }
}

TEST(Index, JqReadsEveryLineOfACollectionOfOddNames) {
  if (!haveProgram("/usr/bin/jq") || !haveProgram("/usr/bin/cbmconvert"))
    GTEST_SKIP() << "jq or cbmconvert is missing";
  Collection c;
  fillCollection(c);
  if (HasFatalFailure()) return;
  const SplitResult run = musdirIn(c.dir.path, {"--format=jsonl", "c64"});
  writeFileBytes(c.dir.file("index.jsonl"), bytesOf(run.output));
  const std::size_t lines = static_cast<std::size_t>(std::count(run.output.begin(), run.output.end(), '\n'));
  EXPECT_GT(lines, 10u);
  const ProcessResult jq =
      runProgramIn(c.dir.path, {}, "/usr/bin/jq", 20000, {"-r", ".path_bytes // .path | length", "index.jsonl"});
  EXPECT_EQ(jq.exitStatus, 0) << jq.output;
  EXPECT_EQ(static_cast<std::size_t>(std::count(jq.output.begin(), jq.output.end(), '\n')), lines) << jq.output;
}

TEST(Index, AnEmptyCollectionGivesAnEmptyStreamOrAHeaderOnly) {
  TempDir dir;
  fs::create_directories(dir.file("empty/sub"));
  writeFileBytes(dir.file("empty/sub/readme.txt"), bytesOf("no archive"));
  writeFileBytes(dir.file("none.lnx"), lnxArchive({patternFile("PLAYER", 500)}));
  for (const std::vector<std::string>& paths : {std::vector<std::string>{"empty"}, {"empty", "none.lnx"}}) {
    const SplitResult jsonl = musdirIn(dir.path, withPaths({"--format=jsonl"}, paths));
    EXPECT_EQ(jsonl.exitStatus, 0) << jsonl.errors;
    EXPECT_EQ(jsonl.output, "");
    EXPECT_EQ(jsonl.errors, "");
    const SplitResult csv = musdirIn(dir.path, withPaths({"--format=csv"}, paths));
    EXPECT_EQ(csv.exitStatus, 0) << csv.errors;
    EXPECT_EQ(csv.output, "path,kind,name,file,blocks,bytes,companions,text1,text2,text3,text4,text5,sha256\r\n");
  }
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"empty", "none.lnx"}));
}

TEST(Index, StandardInputIsNamedDashAndFormatListingIsTheDefault) {
  TempDir dir;
  const Bytes archive = smallArchive(ArchiveKind::ARK, "PIPED");
  const SplitResult piped = musdirIn(dir.path, {"--format=csv", "--kind=ark", "-"}, archive);
  EXPECT_EQ(piped.exitStatus, 0) << piped.errors;
  EXPECT_NE(piped.output.find("\r\n-,ark,OTHER,OTHER.MUS,1,"), std::string::npos) << piped.output;
  EXPECT_NE(piped.output.find("\r\n-,ark,TUNE,TUNE.MUS,3,600,STR,PIPED,BY THE TESTS,,,,"), std::string::npos)
      << piped.output;

  writeFileBytes(dir.file("t.ark"), archive);
  const SplitResult listing = musdirIn(dir.path, {"--format=listing", "-s", "t.ark"});
  EXPECT_EQ(listing.exitStatus, 0) << listing.errors;
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"t.AS", "t.ark"}));
}

// The lines of the README's block of index examples.
std::vector<std::string> readmeExamples() {
  const fs::path readme = fs::path(__FILE__).parent_path().parent_path().parent_path() / "README.md";
  std::ifstream in(readme);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  const std::size_t section = all.find("### An index of the collection");
  const std::size_t start = all.find("```\n", section);
  const std::size_t end = all.find("```", start + 4);
  std::vector<std::string> lines;
  if (section == std::string::npos || start == std::string::npos || end == std::string::npos) return lines;
  std::stringstream block(all.substr(start + 4, end - start - 4));
  for (std::string line; std::getline(block, line);) lines.push_back(line);
  return lines;
}

// The man page's text as a reader sees it: roff's escapes of the examples undone.
std::string manPageText() {
  const fs::path page = fs::path(__FILE__).parent_path().parent_path().parent_path() / "doc" / "musdir.1";
  std::ifstream in(page);
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  for (const auto& [escape, plain] : {std::pair{"\\-", "-"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\e", "\\"}}) {
    for (std::size_t at; (at = all.find(escape)) != std::string::npos;)
      all.replace(at, std::string(escape).size(), plain);
  }
  return all;
}

TEST(Index, TheReadmesExamplesRunAndTheManPageShowsThem) {
  if (!haveProgram("/usr/bin/jq") || !haveProgram("/usr/bin/cbmconvert"))
    GTEST_SKIP() << "jq or cbmconvert is missing";
  const std::vector<std::string> examples = readmeExamples();
  ASSERT_EQ(examples.size(), 5u);
  const std::string man = manPageText();
  for (const std::string& example : examples) EXPECT_NE(man.find(example), std::string::npos) << example;

  Collection c;
  fillCollection(c);
  if (HasFatalFailure()) return;
  // The folder stands for ~/c64: the home is the collection's folder.
  const std::string bin = fs::path(musdirBinary()).parent_path().string();
  std::vector<std::string> outputs;
  for (const std::string& example : examples) {
    const ProcessResult run =
        runProgramIn(c.dir.path, {}, "/bin/bash", 20000,
                     {"-c", concat({"HOME='", c.dir.path, "' PATH='", bin, "':$PATH; ", example})});
    outputs.push_back(run.output);
  }
  EXPECT_TRUE(fileExists(c.dir.file("index.jsonl")));
  EXPECT_TRUE(fileExists(c.dir.file("index.csv")));
  const std::string home = c.dir.path + "/";
  // The failure goes to standard error, the index to its file.
  EXPECT_EQ(outputs[0].rfind(concat({"musdir: ", home, c.broken, ": "}), 0), 0u) << outputs[0];
  EXPECT_EQ(std::count(outputs[0].begin(), outputs[0].end(), '\n'), 1) << outputs[0];
  // The songs whose text names Holst.
  EXPECT_EQ(outputs[1], concat({home, "c64/packed/songs.lnx: MARS\n"}));
  // The songs that stand in more than one archive: TUNE and OTHER in the four archives of
  // odd host names, the three songs of names.ark in names.lnx.
  EXPECT_EQ(outputs[2].size(), 5 * 65u) << outputs[2];
  // The failure, a line a group, and the line feed of new\nline.ark in two of them.
  EXPECT_EQ(std::count(outputs[3].begin(), outputs[3].end(), '\n'), 1 + 5 + 2) << outputs[3];
  EXPECT_NE(outputs[3].find(concat({home, "c64/odd/names.ark: Z = ", home, "c64/odd/names.lnx: Z\n"})),
            std::string::npos)
      << outputs[3];
  EXPECT_EQ(outputs[4], outputs[0]);
}

}  // namespace
