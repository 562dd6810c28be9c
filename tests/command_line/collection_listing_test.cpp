// The command line's listings: byte for byte the dialogue's, named from host names, on
// standard output with -c and -, in UTF-8 with --utf8, and the same for any number of jobs.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/cp437.h"
#include "support/collection_run.h"
#include "support/same_text.h"

namespace {

struct Sample {
  std::string what;
  ArchiveKind kind;
  Bytes archive;
};

// Archives of both kinds: songs with companions before and after them, an empty text, a
// text with PETSCII graphics, a name with spaces inside, no songs at all, a block count
// that the directory states wrongly.
std::vector<Sample> samples() {
  std::vector<Sample> out;
  for (ArchiveKind kind : {ArchiveKind::LNX, ArchiveKind::ARK}) {
    const auto archive = [kind](const std::vector<ArchiveFile>& files) {
      return kind == ArchiveKind::LNX ? lnxArchive(files) : arkArchive(files);
    };
    ArchiveFile stated = fileOf("STATED.MUS", songData({"STATED"}, 2000));
    stated.blocks = 3;
    out.push_back({"songs and companions", kind, smallArchive(kind, "FIRST")});
    out.push_back(
        {"graphics and spaces", kind,
         archive({patternFile("A B.PIC", 40), fileOf("A B.MUS", songData({"\xC0\xC0\xDD LINE", "", "\x5C\x5E"}, 400)),
                  fileOf("Z.MUS", songData({}, 10)), patternFile("A B.WDS", 5)})});
    out.push_back({"no songs", kind, archive({patternFile("README", 300), patternFile("PIC.PIC", 200)})});
    out.push_back({"stated blocks", kind, archive({stated, patternFile("STATED.STR", 100)})});
  }
  return out;
}

TEST(CommandLineListings, AreTheDialoguesBytesUnderTheHostsNames) {
  for (const Sample& s : samples()) {
    for (char format : {'S', 'L'}) {
      const DialogueResult dialogue = dialogueListing(s.archive, s.kind, format);
      ASSERT_TRUE(dialogue.listing) << s.what << ": " << dialogue.failure;
      TempDir dir;
      const std::string name = s.kind == ArchiveKind::LNX ? "My Tunes 1988.lnx" : "tunes.Ark";
      const std::string listing =
          concat({s.kind == ArchiveKind::LNX ? "My Tunes 1988.L" : "tunes.A", std::string(1, format)});
      writeFileBytes(dir.file(name), s.archive);
      const SplitResult run = musdirIn(dir.path, {format == 'S' ? "-s" : "-l", name});
      EXPECT_EQ(run.exitStatus, 0) << s.what << run.errors;
      EXPECT_EQ(run.errors, "") << s.what;
      EXPECT_PRED_FORMAT2(sameText, run.output, "") << s.what << ": standard output carries listings only";
      EXPECT_EQ(filesIn(dir), (std::vector<std::string>{listing, name})) << s.what;
      EXPECT_PRED_FORMAT2(sameText, readFileBytes(dir.file(listing)), *dialogue.listing) << s.what << " " << format;
    }
  }
}

// Random archives, as a fuzzer would make them but valid enough to reach the listing
// mostly: wherever the dialogue fails the command line fails with the same number and
// writes nothing; elsewhere it writes the dialogue's bytes.
TEST(CommandLineListings, AgreeWithTheDialogueOnRandomArchives) {
  std::mt19937 random(20231226);
  const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> bases = {"A", "TUNE", "SONG 2", "\xC1\xC2", "ZZ", "X.Y", "LONGER NAME1"};
  const std::vector<std::string> suffixes = {".MUS", ".MUS", ".STR", ".WDS", ".PIC", ".PRG", ".mus", ""};
  TempDir dir;
  struct Made {
    std::string name;
    ArchiveKind kind;
    Bytes archive;
  };
  std::vector<Made> made;
  for (int k = 0; k < 40; ++k) {
    std::vector<ArchiveFile> files;
    const int count = 1 + pick(12);
    for (int f = 0; f < count; ++f) {
      const std::string name = bases[static_cast<std::size_t>(pick(7))] + suffixes[static_cast<std::size_t>(pick(8))];
      std::vector<std::string> text;
      for (int line = pick(7); line > 0; --line)
        text.push_back(std::string(static_cast<std::size_t>(pick(30)), static_cast<char>(0x20 + pick(0xBF))));
      ArchiveFile file = name.size() > 4 && name.substr(name.size() - 4) == ".MUS"
                             ? fileOf(name, songData(text, static_cast<std::size_t>(pick(129 * 254 - 300))))
                             : patternFile(name, static_cast<std::size_t>(pick(129 * 254)), static_cast<Byte>(k));
      if (pick(10) == 0) file.last = pick(3);  // a cut that may fall below nothing
      files.push_back(file);
    }
    const ArchiveKind kind = pick(2) == 0 ? ArchiveKind::LNX : ArchiveKind::ARK;
    const std::string name = concat({"R", std::to_string(k), kind == ArchiveKind::LNX ? ".lnx" : ".ark"});
    made.push_back({name, kind, kind == ArchiveKind::LNX ? lnxArchive(files) : arkArchive(files)});
    writeFileBytes(dir.file(name), made.back().archive);
  }
  for (char format : {'S', 'L'}) {
    const SplitResult run = musdirIn(dir.path, {"-j", "4", std::string("-") + static_cast<char>(format + 0x20), "."});
    int failures = 0;
    for (const Made& m : made) {
      const DialogueResult dialogue = dialogueListing(m.archive, m.kind, format);
      const std::string listing = dir.file(concat(
          {m.name.substr(0, m.name.size() - 4), m.kind == ArchiveKind::LNX ? ".L" : ".A", std::string(1, format)}));
      if (dialogue.listing) {
        ASSERT_TRUE(fileExists(listing)) << m.name << " " << format << run.errors;
        EXPECT_PRED_FORMAT2(sameText, readFileBytes(listing), *dialogue.listing) << m.name << " " << format;
      } else {
        ++failures;
        const std::string said = dialogue.failure == "Error in file" ? "not an LNX archive" : dialogue.failure + ":";
        EXPECT_NE(run.errors.find(concat({"musdir: ./", m.name, ": ", said})), std::string::npos)
            << m.name << " " << format << ": " << dialogue.failure << "\n"
            << run.errors;
        EXPECT_FALSE(fileExists(listing)) << m.name;
      }
    }
    EXPECT_EQ(run.exitStatus, failures > 0 ? 1 : 0) << format;
    EXPECT_GT(made.size() - static_cast<std::size_t>(failures), made.size() / 2) << "most archives reach the listing";
  }
}

// The DOS program held each entry's data in one byte string; the command line reads a
// file that is no song past, however long it is. A song still has the limit.
TEST(CommandLineListings, AFileThatIsNoSongMayHaveAnyNumberOfBlocks) {
  const auto withPlayer = [](std::size_t playerBytes, std::size_t songBytes) {
    return lnxArchive({patternFile("PLAYER", playerBytes),
                       fileOf("TUNE.MUS", songData({"AFTER THE PLAYER"}, songBytes)), patternFile("TUNE.STR", 100)});
  };
  const Bytes big = withPlayer(300 * 254, 500);
  EXPECT_EQ(dialogueListing(big, ArchiveKind::LNX, 'L').failure, "Error 05") << "the dialogue keeps the DOS limit";
  const DialogueResult small = dialogueListing(withPlayer(100 * 254, 500), ArchiveKind::LNX, 'L');
  ASSERT_TRUE(small.listing);
  TempDir dir;
  writeFileBytes(dir.file("demo.lnx"), big);
  writeFileBytes(dir.file("long song.lnx"), withPlayer(10, 130 * 254));
  const SplitResult run = musdirIn(dir.path, {"demo.lnx", "long song.lnx"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_PRED_FORMAT2(sameText, readFileBytes(dir.file("demo.LL")), *small.listing)
      << "the song behind the long file is read in its place";
  EXPECT_EQ(run.errors.rfind("musdir: long song.lnx: Error 05: ", 0), 0u) << run.errors;
  EXPECT_FALSE(fileExists(dir.file("long song.LL")));
}

TEST(CommandLineListings, GoToStandardOutputInTheOrderOfTheArchives) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  writeFileBytes(dir.file("sub/b.lnx"), smallArchive(ArchiveKind::LNX, "B"));
  writeFileBytes(dir.file("sub/a.ark"), smallArchive(ArchiveKind::ARK, "A"));
  writeFileBytes(dir.file("sub/bad.lnx"), Bytes(600, 7));  // no run of three zeros: no lead-in
  writeFileBytes(dir.file("c.lnx"), smallArchive(ArchiveKind::LNX, "C"));
  const Bytes a = *dialogueListing(smallArchive(ArchiveKind::ARK, "A"), ArchiveKind::ARK, 'S').listing;
  const Bytes b = *dialogueListing(smallArchive(ArchiveKind::LNX, "B"), ArchiveKind::LNX, 'S').listing;
  const Bytes c = *dialogueListing(smallArchive(ArchiveKind::LNX, "C"), ArchiveKind::LNX, 'S').listing;
  const std::vector<std::string> before = filesIn(dir);

  const SplitResult run = musdirIn(dir.path, {"-sc", "--no-filename", "c.lnx", "sub"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_PRED_FORMAT2(sameText, run.output, textOf(joined({c, a, b}))) << "the failed archive gives nothing";
  EXPECT_EQ(run.errors, "musdir: sub/bad.lnx: not an LNX archive (no lead-in)\n");
  EXPECT_EQ(filesIn(dir), before) << "no listing file";

  // An archive from a pipe gives the listing the file gives.
  const SplitResult piped = musdirIn(dir.path, {"-s", "--kind=lnx", "-"}, smallArchive(ArchiveKind::LNX, "C"));
  EXPECT_EQ(piped.exitStatus, 0) << piped.errors;
  EXPECT_PRED_FORMAT2(sameText, piped.output, textOf(c));
  EXPECT_EQ(filesIn(dir), before);
  const SplitResult damaged = musdirIn(dir.path, {"--kind=ark", "-"}, Bytes(300, 0));
  EXPECT_EQ(damaged.exitStatus, 1);
  EXPECT_PRED_FORMAT2(sameText, damaged.output, "");
  EXPECT_EQ(damaged.errors.rfind("musdir: -: Error 09: ", 0), 0u) << damaged.errors;
}

std::size_t openFilesOf(pid_t pid) {
  std::error_code gone;
  std::size_t n = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", gone), end; !gone && it != end;
       it.increment(gone))
    ++n;
  return n;
}

// With -c the listings wait in memory for their turn, but the jobs run only a few archives
// ahead of the report: behind one archive that a pipe holds back, 1,500 others come out
// whole and in order under the usual limit of 1,024 open files, and the process holds few
// files all along, however long the first one takes.
// A run over a slow archive named first (a pipe, fed once the run stands still) and 1,500
// others behind it, under the usual limit of 1,024 open files: what it wrote, and the most
// files it held open at once.
struct SlowFirstRun {
  int status = 0;
  std::string output;
  std::string errors;
  std::size_t peak = 0;
};

SlowFirstRun runWithSlowFirst(const Bytes& slow, const Bytes& archive, int others,
                              const std::vector<std::string>& options) {
  TempDir dir, out;
  for (int k = 1; k <= others; ++k) {
    std::string name = std::to_string(k);
    writeFileBytes(dir.file(std::string(4 - name.size(), '0') + name + ".lnx"), archive);
  }
  // Named first; the walk of the folder passes over it, as over anything that is no file.
  EXPECT_EQ(::mkfifo(dir.file("slow.lnx").c_str(), 0600), 0);
  std::vector<std::string> args = {"-j4"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"slow.lnx", "."});

  SlowFirstRun run;
  const int output = ::open(out.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int errors = ::open(out.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  BackgroundRun started;
  started.args = args;
  started.directory = dir.path;
  started.output = output;
  started.errors = errors;
  started.openFilesLimit = 1024;
  const pid_t pid = startMusdir(started);
  ::close(output);
  ::close(errors);
  // The pipe is fed once the first job has it open and the others have gone as far as
  // they go: the count of open files stands still.
  int feed = -1;
  for (long until = nowMs() + 20000; feed < 0 && nowMs() < until; ::usleep(2000))
    feed = ::open(dir.file("slow.lnx").c_str(), O_WRONLY | O_NONBLOCK);
  if (feed < 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ADD_FAILURE() << "the first archive was never opened";
    return run;
  }
  for (long until = nowMs() + 20000, still = nowMs() + 500, last = 0; nowMs() < until && nowMs() < still;) {
    const std::size_t now = openFilesOf(pid);
    run.peak = std::max(run.peak, now);
    if (static_cast<long>(now) != last) still = nowMs() + 500;
    last = static_cast<long>(now);
    ::usleep(10000);
  }
  ::fcntl(feed, F_SETFL, 0);
  EXPECT_EQ(::write(feed, slow.data(), slow.size()), static_cast<ssize_t>(slow.size()));
  ::close(feed);
  ::waitpid(pid, &run.status, 0);
  run.output = textOf(readFileBytes(out.file("stdout")));
  run.errors = textOf(readFileBytes(out.file("stderr")));
  return run;
}

TEST(CommandLineListings, OneSlowArchiveHoldsTheOthersBackNotOpenFiles) {
  const Bytes archive = smallArchive(ArchiveKind::LNX, "MANY");
  const Bytes slow = smallArchive(ArchiveKind::LNX, "SLOW");
  constexpr int OTHERS = 1500;
  const Bytes each = *dialogueListing(archive, ArchiveKind::LNX, 'S').listing;
  std::string expected = textOf(*dialogueListing(slow, ArchiveKind::LNX, 'S').listing);
  for (int k = 0; k < OTHERS; ++k) expected += textOf(each);

  // Listings, and an index, whose records wait for their turn as listings do.
  const SlowFirstRun listings = runWithSlowFirst(slow, archive, OTHERS, {"-sc", "--no-filename"});
  const SlowFirstRun index = runWithSlowFirst(slow, archive, OTHERS, {"--format=jsonl"});
  for (const SlowFirstRun* run : {&listings, &index}) {
    EXPECT_TRUE(WIFEXITED(run->status) && WEXITSTATUS(run->status) == 0) << run->status;
    EXPECT_EQ(run->errors.substr(0, 200), "");
    // Four jobs under way (three files each), eight listings waiting, the standard three.
    EXPECT_LE(run->peak, 64u);
  }
  EXPECT_PRED_FORMAT2(sameText, listings.output, expected);
  // Two songs an archive, a record each.
  EXPECT_EQ(std::count(index.output.begin(), index.output.end(), '\n'), 2 * (OTHERS + 1));
}

TEST(CommandLineListings, InUtf8AreTheSameCharactersWithLinuxLineEnds) {
  // PETSCII 0x60 is a line of graphics (code page 437's 0xC4), 0x5C the pound sign; the
  // name holds a control byte, which the dialogue shows as its glyph.
  const Bytes archive = arkArchive({fileOf("CAF\x82\x01.MUS", songData({"\x60\x60 \x5C", "TWO"}, 300))});
  const Bytes cp437 = *dialogueListing(archive, ArchiveKind::ARK, 'L').listing;
  TempDir dir;
  writeFileBytes(dir.file("t.ark"), archive);
  const SplitResult run = musdirIn(dir.path, {"--utf8", "-c", "t.ark"});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_NE(run.output.find("CAF\xC3\xA9\xE2\x98\xBA  "), std::string::npos) << run.output;  // é and ☺
  EXPECT_NE(run.output.find(concat({"\xE2\x94\x80\xE2\x94\x80 \xC2\xA3\n", std::string(40, ' '), "TWO\n"})),
            std::string::npos)
      << run.output;  // ── £
  EXPECT_EQ(run.output.find('\r'), std::string::npos);
  // Read back character by character, it is the code page 437 listing.
  Bytes back;
  const Bytes utf8 = bytesOf(run.output);
  for (std::size_t k = 0; k < utf8.size();) {
    char32_t c = utf8[k];
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= more == 0 ? 0x7F : (0x3F >> more);
    for (++k; more-- > 0; ++k) c = (c << 6) | (utf8[k] & 0x3F);
    if (c == '\n') {
      back.push_back('\r');
      back.push_back('\n');
      continue;
    }
    for (int b = 0; b < 256; ++b)
      if (unicodeOfCp437(static_cast<Byte>(b)) == c) {
        back.push_back(static_cast<Byte>(b));
        break;
      }
  }
  EXPECT_PRED_FORMAT2(sameText, back, cp437);
}

// Which job catalogues which archive, and when, leaves no trace in what the run gives.
TEST(CommandLineListings, AreTheSameForAnyNumberOfJobs) {
  const auto makeTree = [](const TempDir& dir) {
    for (int f = 0; f < 4; ++f) {
      const std::string folder = dir.file(concat({"f", std::to_string(f)}));
      std::filesystem::create_directory(folder);
      for (int k = 0; k < 12; ++k) {
        const std::string title = concat({"T", std::to_string(f), "-", std::to_string(k)});
        const std::string name = concat({folder, "/", title, k % 2 ? ".lnx" : ".ark"});
        // Every fifth fails: an LNX without its lead-in, an ARK of no entries.
        writeFileBytes(name, k % 5 == 4 ? Bytes(254, k % 2 ? 7 : 0)
                                        : smallArchive(k % 2 ? ArchiveKind::LNX : ArchiveKind::ARK, title));
      }
    }
  };
  const auto listings = [](const TempDir& dir) {
    std::vector<std::pair<std::string, Bytes>> all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path))
      if (entry.is_regular_file() && (entry.path().extension() == ".LL" || entry.path().extension() == ".AL"))
        all.emplace_back(entry.path().lexically_relative(dir.path).string(), readFileBytes(entry.path().string()));
    std::sort(all.begin(), all.end());
    return all;
  };
  TempDir one, many;
  makeTree(one);
  makeTree(many);
  const SplitResult serial = musdirIn(one.path, {"-v", "-j", "1", "."});
  const SplitResult parallel = musdirIn(many.path, {"--verbose", "--jobs=16", "."});
  EXPECT_EQ(serial.exitStatus, 1);
  EXPECT_EQ(parallel.exitStatus, serial.exitStatus);
  EXPECT_EQ(parallel.errors, serial.errors);
  // As one text, so that a difference shows in a few lines.
  const auto asText = [](const std::vector<std::pair<std::string, Bytes>>& all) {
    std::string text;
    for (const auto& [name, bytes] : all) text += "== " + name + "\n" + textOf(bytes);
    return text;
  };
  EXPECT_PRED_FORMAT2(sameText, asText(listings(many)), asText(listings(one)));
  EXPECT_EQ(listings(one).size(), 4u * 12u - 8u);
  EXPECT_PRED_FORMAT2(sameText, musdirIn(one.path, {"-c", "-j1", "."}).output,
                      musdirIn(many.path, {"-cj16", "."}).output);
}

}  // namespace
