// Folders of loose songs from the command line: listed as an LNX holding the same files
// is, under the host's names, in a listing inside the folder named after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/collection_run.h"
#include "support/corpus.h"
#include "support/expected_songs.h"
#include "support/same_text.h"

namespace {

namespace fs = std::filesystem;

const std::string BLANK(40, ' ');

// The files of a folder in the corpus, by name.
std::vector<ArchiveFile> filesOf(const fs::path& folder) {
  std::vector<ArchiveFile> files;
  for (const auto& item : fs::directory_iterator(folder))
    if (item.is_regular_file())
      files.push_back(fileOf(item.path().filename().string(), readFileBytes(item.path().string())));
  return files;
}

// The corpus's folder whose names an archive could hold lists, in both formats and both
// styles, exactly as an LNX of the same files: packed by the project's archive builder
// under the same names, and by cbmconvert from the names in small letters, which it
// turns into the same PETSCII capitals.
TEST(SongFolders, TheCorpusFolderListsAsItsLnxTwin) {
  const fs::path folder = corpusFolder() / "mus" / "stereoplayer105";
  if (!fs::is_directory(folder))
    GTEST_SKIP() << "no corpus folder " << folder.string() << " (MUSDIR_CORPUS can name the corpus folder)";
  TempDir dir;
  const std::vector<ArchiveFile> files = filesOf(folder);
  ASSERT_EQ(files.size(), 30u);
  writeFileBytes(dir.file("built.lnx"), lnxArchive(files));
  std::vector<std::string> twins = {"built.lnx"};
  fs::create_directory(dir.file("small"));
  std::string packed;
  for (const ArchiveFile& file : files) {
    std::string small = textOf(file.name);
    for (char& c : small) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    writeFileBytes(dir.file("small/" + small), file.data);
    packed += " '" + small + "'";
  }
  if (std::system(("cd '" + dir.file("small") + "' && cbmconvert -L ../converted.lnx" + packed + " >/dev/null 2>&1")
                      .c_str()) == 0)
    twins.push_back("converted.lnx");
  else
    ADD_FAILURE() << "cbmconvert could not pack the folder (is it installed?)";
  for (const std::vector<std::string>& options : {std::vector<std::string>{"-s"}, {"-l"}, {"-s", "--utf8"}, {"-l", "--utf8"}}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-c", folder.string()});
    const SplitResult loose = musdirIn(dir.path, args);
    EXPECT_EQ(loose.exitStatus, 0) << loose.errors;
    EXPECT_EQ(loose.errors, "");
    for (const std::string& twin : twins) {
      args.back() = twin;
      const SplitResult archived = musdirIn(dir.path, args);
      EXPECT_EQ(archived.exitStatus, 0) << archived.errors;
      EXPECT_PRED_FORMAT2(sameText, loose.output, archived.output) << twin << " " << options[0];
    }
    if (::testing::Test::HasFailure()) return;  // the other options would show the same difference
  }
}

// The other two folders of the corpus: names as the host has them, texts as an
// independent reader finds them for the files put in an archive.
TEST(SongFolders, TheCorpusSongsGiveTheirExpectedTexts) {
  const fs::path corpus = corpusFolder();
  if (!fs::is_directory(corpus / "mus"))
    GTEST_SKIP() << "no corpus folder " << (corpus / "mus").string() << " (MUSDIR_CORPUS can name the corpus folder)";
  const auto expected = readExpectedSongs((corpus / "expected" / "song-texts.json").string());
  struct Song {
    std::string file;
    std::string line;  // the Short line
  };
  const std::map<std::string, std::vector<Song>> folders = {
      {"jsidplay2",
       {{"Angie_A.mus", "  19  Angie_A      .MUS            "}, {"Safety_Dance.mus", "  14  Safety_Dance .MUS.STR        "}}},
      {"mus-player", {{"ghostbusters.mus", "  12  ghostbusters .MUS            "}}},
  };
  for (const auto& [name, songs] : folders) {
    const SplitResult shortRun = musdirIn(corpus.string(), {"-s", "-c", "mus/" + name});
    const SplitResult longRun = musdirIn(corpus.string(), {"-l", "-c", "mus/" + name});
    EXPECT_EQ(shortRun.exitStatus, 0) << shortRun.errors;
    EXPECT_EQ(longRun.exitStatus, 0) << longRun.errors;
    std::string shortListing, longListing;
    for (const Song& song : songs) {
      const auto found = expected.find("mus/" + name + "/" + song.file);
      ASSERT_NE(found, expected.end()) << song.file;
      shortListing += song.line + "\r\n";
      longListing += song.line + "     ";
      for (std::size_t k = 0; k < MAX_TEXT_LINES; ++k) {
        std::string line;
        const std::string& hex = found->second.linesHex[k];
        for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
          line.push_back(static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16)));
        longListing += (k == 0 ? "" : BLANK) + line + "\r\n";
      }
      longListing += "\r\n";
    }
    EXPECT_PRED_FORMAT2(sameText, shortRun.output, shortListing) << name;
    EXPECT_PRED_FORMAT2(sameText, longRun.output, longListing) << name;
  }
}

struct NameCase {
  std::string what;
  std::vector<std::string> files;  // each a song of one block, or a companion
  std::string cp437;               // the Short listing in code page 437
  std::string utf8;                // and with --utf8
};

// Generated folders through the binary: long names, mixed case, UTF-8, bytes that are no
// UTF-8, companions in other cases; each listing in the order of its names as shown.
TEST(SongFolders, HostNamesAreShownWholeInTheListingsCharacters) {
  const std::vector<NameCase> cases = {
      {"a long name moves its line",
       {"Ein_sehr_langer_Liedname.mus", "Ein_sehr_langer_Liedname.STR", "short.mus"},
       "   1  Ein_sehr_langer_Liedname .MUS.STR        \r\n   1  short        .MUS            \r\n",
       "   1  Ein_sehr_langer_Liedname .MUS.STR        \n   1  short        .MUS            \n"},
      {"mixed case, companions in other cases",
       {"Angie_A.mus", "ANGIE_A.STR", "angie_a.Wds", "Angie_A.pIC", "ANGIE_A.MUS", "angie_a.mus.str"},
       "   1  ANGIE_A      .MUS.STR.WDS.PIC\r\n   1  Angie_A      .MUS.STR.WDS.PIC\r\n",
       "   1  ANGIE_A      .MUS.STR.WDS.PIC\n   1  Angie_A      .MUS.STR.WDS.PIC\n"},
      {"UTF-8 names",
       {"Caf\xC3\xA9.mus", "Caf\xC3\xA9.str", "\xE2\x82\xAC" "100.MUS", "Zo\xC3\xAB.Mus"},
       "   1  ?100         .MUS            \r\n   1  Caf\x82         .MUS.STR        \r\n"
       "   1  Zo\x89          .MUS            \r\n",
       "   1  Caf\xC3\xA9         .MUS.STR        \n   1  Zo\xC3\xAB          .MUS            \n"
       "   1  \xE2\x82\xAC" "100         .MUS            \n"},
      {"no UTF-8",
       {"Bj\xF6rk.mus", "Bj\xF6rk.STR", "\xC3.mus"},
       "   1  ?            .MUS            \r\n   1  Bj?rk        .MUS.STR        \r\n",
       "   1  ?            .MUS            \n   1  Bj?rk        .MUS.STR        \n"},
  };
  for (const NameCase& c : cases) {
    TempDir dir;
    fs::create_directory(dir.file("Hubbard_Rob"));
    for (const std::string& file : c.files) {
      const bool song = file.size() > 4 && (file.substr(file.size() - 4) == ".mus" || file.substr(file.size() - 4) == ".MUS" ||
                                            file.substr(file.size() - 4) == ".Mus");
      writeFileBytes(dir.file("Hubbard_Rob/" + file), song ? songData({"X"}, 100) : patternFile(file, 30).data);
    }
    for (const bool utf8 : {false, true}) {
      std::vector<std::string> args = {"-s", "Hubbard_Rob"};
      if (utf8) args.push_back("--utf8");
      const SplitResult run = musdirIn(dir.path, args);
      EXPECT_EQ(run.exitStatus, 0) << c.what << ": " << run.errors;
      EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("Hubbard_Rob/Hubbard_Rob.FS"))),
                          utf8 ? c.utf8 : c.cp437)
          << c.what << (utf8 ? " in UTF-8" : "");
    }
    if (::testing::Test::HasFailure()) return;  // one case's difference is enough to read
  }
}

// Where a folder's listing goes and what it is named; what is a song and what is not.
TEST(SongFolders, TheListingGoesInsideTheFolderNamedAfterIt) {
  TempDir dir;
  fs::create_directories(dir.file("music/Hubbard_Rob/Live"));
  fs::create_directories(dir.file("music/Galway_Martin"));
  fs::create_directories(dir.file("music/no songs"));
  fs::create_directories(dir.file("out"));
  writeFileBytes(dir.file("music/Hubbard_Rob/COMMANDO.MUS"), songData({"COMMANDO"}, 700));
  writeFileBytes(dir.file("music/Hubbard_Rob/COMMANDO.STR"), songData({"RIGHT"}, 300));
  writeFileBytes(dir.file("music/Hubbard_Rob/tunes.lnx"), smallArchive(ArchiveKind::LNX, "HUB"));
  writeFileBytes(dir.file("music/Hubbard_Rob/Live/MONTY.mus"), songData({"MONTY"}, 200));
  writeFileBytes(dir.file("music/Galway_Martin/OCEAN.MUS"), songData({"OCEAN"}, 200));
  writeFileBytes(dir.file("music/no songs/notes.txt"), bytesOf("notes"));
  writeFileBytes(dir.file("music/no songs/x.str"), bytesOf("str"));
  fs::create_symlink("../Galway_Martin/OCEAN.MUS", dir.file("music/Hubbard_Rob/LINKED.MUS"));
  fs::create_directory(dir.file("music/Hubbard_Rob/FOLDER.MUS"));

  const SplitResult run = musdirIn(dir.path, {"-v", "music"});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.errors,
            "music/Galway_Martin -> music/Galway_Martin/Galway_Martin.FL: 1 song\n"
            "music/Hubbard_Rob -> music/Hubbard_Rob/Hubbard_Rob.FL: 1 song\n"
            "music/Hubbard_Rob/Live -> music/Hubbard_Rob/Live/Live.FL: 1 song\n"
            "music/Hubbard_Rob/tunes.lnx -> music/Hubbard_Rob/tunes.LL: 2 songs\n")
      << "a folder before what it holds, subfolders on their own, links and folders no songs";
  const std::string hubbard = concat({"   3  COMMANDO     .MUS.STR             COMMANDO\r\n", BLANK, "\r\n", BLANK, "\r\n",
                                      BLANK, "\r\n", BLANK, "\r\n\r\n"});
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("music/Hubbard_Rob/Hubbard_Rob.FL"))), hubbard);
  EXPECT_FALSE(fileExists(dir.file("music/no songs/no songs.FL")));

  // A listing written there earlier is no song and changes nothing.
  const SplitResult again = musdirIn(dir.path, {"-q", "music/Hubbard_Rob"});
  EXPECT_EQ(again.exitStatus, 0) << again.errors;
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("music/Hubbard_Rob/Hubbard_Rob.FL"))), hubbard);

  // "." is named after the folder's own name; -o puts the listing into DIR under that
  // name, -c on standard output.
  const SplitResult dot = musdirIn(dir.file("music/Hubbard_Rob"), {"-v", "-s", "."});
  EXPECT_EQ(dot.exitStatus, 0) << dot.errors;
  EXPECT_EQ(dot.errors.substr(0, dot.errors.find('\n')), ". -> Hubbard_Rob.FS: 1 song");
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("music/Hubbard_Rob/Hubbard_Rob.FS"))),
                      "   3  COMMANDO     .MUS.STR        \r\n");
  const SplitResult out = musdirIn(dir.path, {"-q", "-s", "-o", "out", "music/Galway_Martin"});
  EXPECT_EQ(out.exitStatus, 0) << out.errors;
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("out/Galway_Martin/Galway_Martin.FS"))),
                      "   1  OCEAN        .MUS            \r\n");
  EXPECT_FALSE(fileExists(dir.file("music/Galway_Martin/Galway_Martin.FS")));
  const SplitResult toStdout = musdirIn(dir.path, {"-s", "-c", "music/Galway_Martin"});
  EXPECT_EQ(toStdout.exitStatus, 0) << toStdout.errors;
  EXPECT_EQ(toStdout.output, "   1  OCEAN        .MUS            \r\n");
}

// An empty song, a song too long for the format's limit, an unreadable song, and a name
// that would split a message's line.
TEST(SongFolders, BadSongsAreReportedAndNamed) {
  TempDir dir;
  ::chmod(dir.path.c_str(), 0777);
  fs::create_directories(dir.file("f"));
  ::chmod(dir.file("f").c_str(), 0777);
  writeFileBytes(dir.file("f/EMPTY.MUS"), {});
  Bytes big = songData({"BIG ONE"}, 2000);
  big.resize(40000, 0);
  writeFileBytes(dir.file("f/BIG.MUS"), big);
  const SplitResult longRun = musdirIn(dir.path, {"-l", "f"});
  EXPECT_EQ(longRun.exitStatus, 1) << "a warning";
  EXPECT_EQ(longRun.errors, "musdir: f/BIG.MUS: warning: its text was not looked for past its first 32,766 bytes\n");
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("f/f.FL"))),
                      concat({" 158  BIG          .MUS                 BIG ONE\r\n", BLANK, "\r\n", BLANK, "\r\n", BLANK,
                              "\r\n", BLANK, "\r\n\r\n", "   0  EMPTY        .MUS                 \r\n", BLANK, "\r\n",
                              BLANK, "\r\n", BLANK, "\r\n", BLANK, "\r\n\r\n"}));
  const SplitResult shortRun = musdirIn(dir.path, {"-s", "f"});
  EXPECT_EQ(shortRun.exitStatus, 0) << "a Short listing looks for no text: " << shortRun.errors;

  // Unreadable, as a user: the Long listing fails and names the song; the Short one
  // reads no song.
  const std::string badName = "f/bad\nname\x1B[2J.mus";
  writeFileBytes(dir.file(badName), songData({"SECRET"}, 300));
  ::chmod(dir.file(badName).c_str(), 0);
  std::filesystem::create_directories(dir.file("out"));
  ::chmod(dir.file("out").c_str(), 0777);
  for (const char* format : {"-l", "-s"}) {
    SplitRun run;
    run.args = {format, "-o", "out", "f"};
    run.unprivileged = true;
    const SplitResult result = runMusdirSplit(dir.path, run);
    if (format[1] == 'l') {
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.errors, "musdir: 'f/bad'$'\\n''name'$'\\033''[2J.mus': Permission denied\n");
      EXPECT_FALSE(fileExists(dir.file("out/f/f.FL"))) << "a failed folder leaves no listing";
    } else {
      EXPECT_EQ(result.exitStatus, 0) << result.errors;
      EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("out/f/f.FS"))),
                          " 158  BIG          .MUS            \r\n   0  EMPTY        .MUS            \r\n"
                          "   2  bad\nname\x1B[2J .MUS            \r\n");
    }
  }
}

}  // namespace
