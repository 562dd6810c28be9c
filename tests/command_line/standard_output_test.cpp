// What the command line writes to standard output and about it: the marks of whose listing
// follows, read back by grep and awk, -v's line before its listing, a pipe that closes,
// a UTF-8 terminal, and the one line of each failure with names of every sort.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/collection_run.h"
#include "support/same_text.h"

namespace {

// Three archives in two folders, with their dialogue listings, Short.
struct Three {
  TempDir dir;
  std::vector<std::string> paths = {"one.lnx", "sub/two.ark", "sub/three.lnx"};
  std::vector<Bytes> listings;
  Three() {
    std::filesystem::create_directory(dir.file("sub"));
    for (const std::string& path : paths) {
      const ArchiveKind kind = path.ends_with(".ark") ? ArchiveKind::ARK : ArchiveKind::LNX;
      const Bytes archive = smallArchive(kind, path);
      writeFileBytes(dir.file(path), archive);
      listings.push_back(*dialogueListing(archive, kind, 'S').listing);
    }
  }
};

// Runs `script` in sh in `dir`, with the built program as $M: what it writes.
ProcessResult shell(const std::string& dir, const std::string& script) {
  return runProgramIn(dir, {}, "/bin/bash", 20000, {"-c", "M='" + musdirBinary() + "'; " + script});
}

TEST(StandardOutput, SaysWhoseListingFollows) {
  Three three;
  // One archive: its listing bare, the dialogue's bytes.
  const SplitResult one = musdirIn(three.dir.path, {"-sc", "one.lnx"});
  EXPECT_EQ(one.exitStatus, 0) << one.errors;
  EXPECT_PRED_FORMAT2(sameText, one.output, textOf(three.listings[0]));

  // Several: a header line before each, a blank line between them, in the order taken.
  const SplitResult several = musdirIn(three.dir.path, {"-sc", "one.lnx", "sub"});
  EXPECT_EQ(several.exitStatus, 0) << several.errors;
  EXPECT_PRED_FORMAT2(sameText, several.output,
                      concat({"==> one.lnx <==\n", textOf(three.listings[0]), "\n==> sub/three.lnx <==\n",
                              textOf(three.listings[2]), "\n==> sub/two.ark <==\n", textOf(three.listings[1])}));
  const SplitResult bare = musdirIn(three.dir.path, {"-sc", "--no-filename", "one.lnx", "sub"});
  EXPECT_PRED_FORMAT2(sameText, bare.output,
                      textOf(joined({three.listings[0], three.listings[2], three.listings[1]})));

  // -H: every line behind its archive's path, as grep -H; --no-filename after it wins.
  const SplitResult every = musdirIn(three.dir.path, {"-scH", "--utf8", "one.lnx", "sub"});
  EXPECT_EQ(every.exitStatus, 0) << every.errors;
  std::size_t lines = 0;
  for (std::size_t from = 0, end; (end = every.output.find('\n', from)) != std::string::npos; from = end + 1, ++lines) {
    const std::string line = every.output.substr(from, end - from);
    EXPECT_TRUE(line.starts_with("one.lnx:") || line.starts_with("sub/two.ark:") || line.starts_with("sub/three.lnx:"))
        << line;
  }
  EXPECT_EQ(lines, 6u) << "two songs an archive";
  EXPECT_PRED_FORMAT2(sameText, musdirIn(three.dir.path, {"-scH", "--no-filename", "one.lnx"}).output,
                      textOf(three.listings[0]));

  // Read back as a collector reads them: grep names the archive, awk finds each listing.
  const ProcessResult found = shell(three.dir.path, "$M -scH --utf8 . | grep '^./sub/two.ark:.*OTHER'");
  EXPECT_EQ(found.output, "./sub/two.ark:   1  OTHER        .MUS            \n");
  const ProcessResult counted =
      shell(three.dir.path, "$M -sc --utf8 . | awk '/^==> .* <==$/ { name = $2; next } NF { n[name]++ } "
                            "END { for (k in n) print k, n[k] }' | sort");
  EXPECT_EQ(counted.output, "./one.lnx 2\n./sub/three.lnx 2\n./sub/two.ark 2\n");
}

TEST(StandardOutput, VerboseLineComesBeforeItsListing) {
  Three three;
  const ProcessResult run = shell(three.dir.path, "$M -v -sc one.lnx sub/two.ark 2>&1");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_PRED_FORMAT2(sameText, run.output,
                      concat({"one.lnx -> standard output: 2 songs\n==> one.lnx <==\n", textOf(three.listings[0]),
                              "sub/two.ark -> standard output: 2 songs\n\n==> sub/two.ark <==\n",
                              textOf(three.listings[1])}));
}

// A reader that closes the pipe ends the run there: no word on standard error, no archive
// started after it, no temporary, and the end a filter has, by SIGPIPE.
TEST(StandardOutput, APipeThatClosesEndsTheRunQuietly) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("c"));
  const Bytes archive = smallArchive(ArchiveKind::LNX, "PIPED");
  for (int k = 0; k < 400; ++k) writeFileBytes(dir.file("c/" + std::to_string(1000 + k) + ".lnx"), archive);
  ASSERT_EQ(::mkfifo(dir.file("c/9999.lnx").c_str(), 0600), 0);  // the last; never opened once the pipe closes
  const ProcessResult run =
      shell(dir.path, "$M -j2 -c c/*.lnx 2>err | head -1; echo \"${PIPESTATUS[0]}\"; cat err; rm err");
  EXPECT_EQ(run.output, "==> c/1000.lnx <==\n141\n") << "the first line, the status of SIGPIPE, nothing on stderr";
  std::size_t listings = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("c")))
    listings += !entry.path().string().ends_with(".lnx");
  EXPECT_EQ(listings, 0u) << "no listing file and no temporary";
}

// -c to a terminal whose locale is UTF-8 writes UTF-8 with LF line ends; --cp437 asks for
// the DOS bytes; in the C locale they stay the DOS bytes.
TEST(StandardOutput, AUtf8TerminalGetsUtf8) {
  TempDir dir;
  const Bytes archive = smallArchive(ArchiveKind::LNX, "TERM");
  writeFileBytes(dir.file("t.lnx"), archive);
  const SplitResult utf8 = musdirIn(dir.path, {"-sc", "--utf8", "t.lnx"});
  const SplitResult dos = musdirIn(dir.path, {"-sc", "t.lnx"});
  struct Case {
    const char* locale;
    std::vector<const char*> options;
    const std::string& expected;
  };
  const std::vector<Case> cases = {
      {"C.UTF-8", {}, utf8.output},
      {"C.UTF-8", {"--cp437"}, dos.output},
      {"C.UTF-8", {"--cp437", "--utf8"}, utf8.output},
      {"C", {}, dos.output},
  };
  for (const Case& c : cases) {
    int master = -1, slave = -1;
    openTerminal(master, slave, 80, true);  // the bytes as written, no CR added to a line feed
    std::vector<std::string> args = {"-sc"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("t.lnx");
    BackgroundRun run;
    run.args = args;
    run.directory = dir.path;
    run.output = slave;
    run.environment = {"LANG", "LC_CTYPE", concat({"LC_ALL=", c.locale})};
    const pid_t pid = startMusdir(run);
    ::close(slave);
    std::string seen;
    readTerminal(
        master, seen, [](const std::string&) { return false; }, 5000);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.locale;
    EXPECT_PRED_FORMAT2(sameText, seen, c.expected) << c.locale << " " << c.options.size();
  }
  EXPECT_NE(utf8.output, dos.output);
}

}  // namespace

namespace {

// Every message form with the names that could move the cursor or split a line: each is
// one line, the name quoted as a shell reads it back, and a numbered failure says what
// was found where in about a hundred characters at most.
TEST(Messages, SayWhatWasFoundWhereInOneLine) {
  const std::string newline = "bad\nname.lnx";
  const std::string escape = "x\x1b[2Jy.lnx";
  const std::string invalid = "caf\xE9.lnx";
  const Bytes good = smallArchive(ArchiveKind::LNX, "GOOD");
  LnxOptions none;
  none.entryCount = 0;
  const Bytes noEntries = lnxArchive({patternFile("A.PRG", 10)}, none);
  const Bytes tooLong =
      lnxArchive({patternFile("PLAYER", 300), patternFile("X.PRG", 10), fileOf("FOO.MUS", songData({"FOO"}, 193 * 254))});
  ArchiveFile hugeBlocks = patternFile("B.PRG", 10);
  hugeBlocks.blocks = 99999;
  const Bytes tooManyBlocks = lnxArchive({patternFile("A.PRG", 10), hugeBlocks});
  LnxOptions countPastSixteenBits;
  countPastSixteenBits.entryCount = 40000;
  const Bytes tooManyEntries = lnxArchive({patternFile("A.PRG", 10)}, countPastSixteenBits);
  LnxOptions markedCount;
  markedCount.entryCountField = "  1.5% ";
  const Bytes unfitMark = lnxArchive({patternFile("A.PRG", 10)}, markedCount);
  // Voices of 40,000 and 0 and 0 bytes: the text mark would stand past 16 bits' reach.
  Bytes wrapping = {0x00, 0x10, 0x40, 0x9C, 0, 0, 0, 0};
  wrapping.resize(1500, 0x20);
  const Bytes voicesWrap = lnxArchive({patternFile("A.PRG", 10), fileOf("FOO.MUS", wrapping)});
  // 40,000, 40,000 and 20,000: 100,008 is 34,472 in 16 bits.
  Bytes wrappingTwice = {0x00, 0x10, 0x40, 0x9C, 0x40, 0x9C, 0x20, 0x4E};
  wrappingTwice.resize(1500, 0x20);
  const Bytes voicesWrapTwice = lnxArchive({fileOf("FOO.MUS", wrappingTwice)});
  struct Case {
    std::string name;
    Bytes archive;
    std::vector<std::string> options;
    std::string errors;
  };
  const std::vector<Case> cases = {
      {newline, noEntries, {}, "musdir: 'bad'$'\\n''name.lnx': Error 09: the directory announces 0 entries\n"},
      {escape,
       tooLong,
       {"-s"},
       "musdir: 'x'$'\\033''[2Jy.lnx': Error 05: entry 3 (\"FOO.MUS\"): 193 blocks, more than 129\n"},
      {escape,
       tooLong,
       {"-l"},
       "musdir: 'x'$'\\033''[2Jy.lnx': Error 05: entry 3 (\"FOO.MUS\"): 193 blocks, more than 129\n"},
      {"x.lnx", tooManyBlocks, {}, "musdir: x.lnx: Error 06: entry 2: the block count \"99999\" is too large\n"},
      {"x.lnx", tooManyEntries, {}, "musdir: x.lnx: Error 06: the directory's entry count \"40000\" is too large\n"},
      {"x.lnx",
       unfitMark,
       {},
       "musdir: x.lnx: Error 13: the directory's entry count \"1.5%\" has a type mark it does not fit\n"},
      {"x.lnx",
       voicesWrap,
       {"-l"},
       "musdir: x.lnx: Error 05: entry 2 (\"FOO.MUS\"): its voice lengths add up to 40000, more than 32759\n"},
      {"x.lnx",
       voicesWrapTwice,
       {"-l"},
       "musdir: x.lnx: Error 05: entry 1 (\"FOO.MUS\"): its voice lengths add up to 100000, past 32759 in 16 bits\n"},
      {invalid, Bytes(600, 'A'), {}, "musdir: 'caf'$'\\351''.lnx': not an LNX archive (no lead-in)\n"},
      {newline, good, {"-v"}, "'bad'$'\\n''name.lnx' -> 'bad'$'\\n''name.LL': 2 songs\n"},
      {invalid, good, {"-vc"}, "'caf'$'\\351''.lnx' -> standard output: 2 songs\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFileBytes(dir.file(c.name), c.archive);
    std::vector<std::string> args = c.options;
    args.push_back(c.name);
    const SplitResult run = musdirIn(dir.path, args);
    EXPECT_EQ(run.errors, c.errors) << c.errors;
    EXPECT_LE(run.errors.size(), 110u) << c.errors;
  }

  // Two names of one listing, both quoted.
  TempDir dir;
  writeFileBytes(dir.file(escape), good);
  std::filesystem::create_directory(dir.file("o"));
  const SplitResult twice = musdirIn(dir.path, {"-o", "o", escape, "./" + escape});
  EXPECT_EQ(twice.errors, "musdir: './x'$'\\033''[2Jy.lnx': its listing 'o/x'$'\\033''[2Jy.LL' is already the listing "
                          "of 'x'$'\\033''[2Jy.lnx' (use -c to have both)\n");
}

// A listing that cannot be created or put in place is named, in the system's words.
TEST(Messages, AListingThatCannotBeMadeIsNamed) {
  TempDir dir;
  ::chmod(dir.path.c_str(), 0755);  // for the unprivileged user
  std::filesystem::create_directory(dir.file("ro"));
  writeFileBytes(dir.file("ro/caf\xC3\xA9.lnx"), smallArchive(ArchiveKind::LNX, "RO"));
  ::chmod(dir.file("ro").c_str(), 0555);
  SplitRun run;
  run.args = {"ro"};
  run.unprivileged = true;
  const SplitResult refused = runMusdirSplit(dir.path, run);
  ::chmod(dir.file("ro").c_str(), 0755);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.errors, "musdir: ro/caf\xC3\xA9.LL: Permission denied\n");
  // -o into a folder below that cannot be made names that folder.
  std::filesystem::create_directory(dir.file("out"));
  ::chmod(dir.file("out").c_str(), 0555);
  run.args = {"-o", "out", "ro"};
  const SplitResult below = runMusdirSplit(dir.path, run);
  ::chmod(dir.file("out").c_str(), 0755);
  EXPECT_EQ(below.errors, "musdir: out/ro: Permission denied\n");
}

}  // namespace

namespace {

// Damage that leaves a listing is not silent: a line of warning after it, and status 1.
TEST(Damage, ATruncatedArchiveAndShiftedNamesAreWarnedOf) {
  TempDir dir;
  // The last file fills its blocks, so that its data ends where the archive does.
  const Bytes whole = lnxArchive({fileOf("ONE.MUS", songData({"ONE"}, 600)), patternFile("PLAYER", 300),
                                  fileOf("LAST.MUS", songData({"LAST"}, 20 * 254))});
  const Bytes cut(whole.begin(), whole.end() - 3412);
  writeFileBytes(dir.file("truncated.lnx"), cut);
  const Bytes shiftedArchive = lnxArchive({fileOf("\xC1\xD8\xC5\xCC\xC6.\xCD\xD5\xD3", songData({"AXEL F"}, 300)),
                                           fileOf("\xC2\xC9\xC7.\xCD\xD5\xD3", songData({"BIG"}, 300)),
                                           fileOf("REAL.MUS", songData({"REAL"}, 300))});
  writeFileBytes(dir.file("shifted.lnx"), shiftedArchive);
  const std::string truncated =
      "warning: the file ends 3,412 bytes before its last entry's data; texts may be missing\n";
  struct Case {
    std::vector<std::string> args;
    Bytes input;
    std::string errors;
  };
  const std::vector<Case> cases = {
      {{"-l", "truncated.lnx"}, {}, "musdir: truncated.lnx: " + truncated},
      {{"-s", "truncated.lnx"}, {}, "musdir: truncated.lnx: " + truncated},
      {{"-l", "--kind=lnx", "-"}, cut, "musdir: -: " + truncated},
      {{"-s", "--kind=lnx", "-"}, cut, "musdir: -: " + truncated},
      {{"-v", "-s", "shifted.lnx"},
       {},
       "shifted.lnx -> shifted.LS: 1 song\nmusdir: shifted.lnx: warning: 2 names are in shifted PETSCII, as "
       "\"AXELF.MUS\": they are not listed as songs\n"},
  };
  for (const Case& c : cases) {
    const SplitResult run = musdirIn(dir.path, c.args, c.input);
    EXPECT_EQ(run.exitStatus, 1) << c.errors;
    EXPECT_EQ(run.errors, c.errors);
  }
  // The listing is what it is without the warning: the texts it can read.
  EXPECT_PRED_FORMAT2(sameText, readFileBytes(dir.file("truncated.LL")),
                      *dialogueListing(cut, ArchiveKind::LNX, 'L').listing);
  EXPECT_PRED_FORMAT2(sameText, readFileBytes(dir.file("shifted.LS")),
                      *dialogueListing(shiftedArchive, ArchiveKind::LNX, 'S').listing);
  // Whole, the same archive warns of nothing; a directory of no songs says 0 songs.
  writeFileBytes(dir.file("whole.lnx"), whole);
  writeFileBytes(dir.file("none.lnx"), lnxArchive({patternFile("PLAYER", 300)}));
  const SplitResult fine = musdirIn(dir.path, {"-v", "whole.lnx", "none.lnx"});
  EXPECT_EQ(fine.exitStatus, 0);
  EXPECT_EQ(fine.errors, "whole.lnx -> whole.LL: 2 songs\nnone.lnx -> none.LL: 0 songs\n");
}

}  // namespace
