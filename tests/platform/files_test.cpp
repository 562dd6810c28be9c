/*
 * Checks how a DOS name turns into an open host file and how refusals become failure numbers. A
 * name is judged by its form first, then its parts are looked up below a base directory without
 * regard to case, and a missing archive is created. The files are real ones in a temporary
 * directory, so a test can compare both the bytes read through the descriptor and the names left
 * behind. The helpers turn a raised failure into its number, with -1 for none.
 */
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/opened_files.h"
#include "support/failure.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "support/same_text.h"

namespace {

namespace fs = std::filesystem;

// What the archive of that name holds, read through the descriptor openArchive gives.
std::string archiveText(const std::string& dosName, const std::string& base) {
  // The caller owns the descriptor, so it is closed here. A lookup that misses would create an
  // empty archive, so a wrong match shows up as empty text and not as a failure.
  int fd = openArchive(bytesOf(dosName), base);
  std::string text = textOf(readAll(fd));
  closeQuietly(fd);
  return text;
}

TEST(CheckDosName, RefusesWhatDosCannotTake) {
  struct Case {
    std::string name;
    int number;
  };
  // Form is judged before the drive: Q:X.LNX gives 68, but Q:A*.LNX gives 64 for its wildcard. A
  // drive followed by a path from the root gives 76 instead of 68. The name with a NUL carries its
  // length, 7, because a plain literal would end at the NUL.
  std::vector<Case> cases = {
      // accepted
      // clang-format off
      {"SONGS.LNX", -1}, {"..\\X.ARK", -1}, {".\\X.ARK", -1}, {"\\X.ARK", -1}, {"A.B\\X.ARK", -1},
      {"../X.ARK", -1}, {"SONGS.", -1}, {"\x80\xE9Z.LNX", -1},
      // wildcards, control characters, a second dot in one part
      {"A*.LNX", 64}, {"A?.LNX", 64}, {std::string("A\0B.LNX", 7), 64}, {"A\x1F.LNX", 64}, {"\t.LNX", 64},
      {"A.LNX.ARK", 64}, {"DIR\\A.B.ARK", 64}, {"X..\\Y.ARK", 64}, {"...\\X.ARK", 64}, {"", 64},
      // a colon anywhere but after a drive letter
      {"AB:C.LNX", 64}, {":A.LNX", 64}, {"A:B:C.LNX", 64}, {"\\:X.LNX", 64}, {"/:X.LNX", 64},
      {"ABCDE.LN:", 64}, {"Q:A*.LNX", 64},
      // drives, which this host has none of
      {"A:SONGS.LNX", 68}, {"Q:X.LNX", 68}, {"C:..\\X.ARK", 68}, {"C:\\X.LNX", 76}, {"C:/X.LNX", 76},
      // clang-format on
  };
  for (char c : std::string("\"+,;<=>[]|")) cases.push_back({std::string("A") + c + "B.LNX", 64});
  for (const Case& c : cases)
    EXPECT_EQ(failureOf([&] { checkDosName(bytesOf(c.name)); }), c.number) << '"' << c.name << '"';
}

TEST(OpenArchive, FindsAnExistingFileWithoutRegardToCase) {
  TempDir dir;
  writeText(dir.file("songs.lnx"), "small");
  EXPECT_EQ(archiveText("SONGS.LNX", dir.path), "small");
  EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"songs.lnx"});
}

TEST(OpenArchive, PrefersTheExactNameThenTheFirstInByteOrder) {
  TempDir dir;
  // The spellings are separate files here, which needs a file system that tells case apart.
  writeText(dir.file("songs.lnx"), "small");
  writeText(dir.file("Songs.lnx"), "mixed");
  EXPECT_EQ(archiveText("SONGS.LNX", dir.path), "mixed");  // 'S' sorts before 's'
  writeText(dir.file("SONGS.LNX"), "capital");
  EXPECT_EQ(archiveText("SONGS.LNX", dir.path), "capital");
  // The names arrive uppercased, so the exact one also sorts first; a name that does not
  // shows that the exact match wins over byte order.
  EXPECT_EQ(archiveText("songs.lnx", dir.path), "small");
}

TEST(OpenArchive, FindsDirectoryPartsWithoutRegardToCase) {
  TempDir dir;
  fs::create_directories(dir.file("Music/old"));
  writeText(dir.file("Music/old/Songs.lnx"), "deep");
  EXPECT_EQ(archiveText("MUSIC\\OLD\\SONGS.LNX", dir.path), "deep");
  EXPECT_EQ(archiveText("MUSIC/OLD/SONGS.LNX", dir.path), "deep");
  // MUSIC is entered, left through .. and entered again, so matching without case must go on after
  // the dot parts.
  EXPECT_EQ(archiveText(".\\MUSIC\\..\\MUSIC\\OLD\\SONGS.LNX", dir.path), "deep");
}

TEST(OpenArchive, DotDotNamesTheParentDirectory) {
  TempDir dir;
  fs::create_directory(dir.file("sub"));
  writeText(dir.file("x.ark"), "parent");
  // The file stands only in the parent. If .. were dropped, an empty X.ARK would be created in sub
  // and the text would be empty.
  EXPECT_EQ(archiveText("..\\X.ARK", dir.file("sub")), "parent");
}

TEST(OpenArchive, ALeadingBackslashStartsAtTheRoot) {
  TempDir dir;
  writeText(dir.file("tune.ark"), "rooted");
  std::string name = dir.file("TUNE.ARK");
  std::replace(name.begin(), name.end(), '/', '\\');
  // The whole path goes to capitals, so every directory from the root down must be found without
  // regard to case, not just the last part.
  std::transform(name.begin(), name.end(), name.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  // The base directory plays no part for a name from the root.
  EXPECT_EQ(archiveText(name, dir.file("nowhere")), "rooted");
}

TEST(OpenArchive, AMissingArchiveIsCreatedEmptyUnderTheNameAsGiven) {
  TempDir dir;
  fs::create_directory(dir.file("music"));
  int fd = openArchive(bytesOf("MUSIC\\NEW.LNX"), dir.path);
  EXPECT_TRUE(readAll(fd).empty());
  closeQuietly(fd);
  EXPECT_EQ(namesIn(dir.file("music")), std::vector<std::string>{"NEW.LNX"});
  // The mask can be read only by setting it, so it is set to 0 and put back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat status;
  ASSERT_EQ(::stat(dir.file("music/NEW.LNX").c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 0);
  // With a mask of 022 this expects 0644.
  EXPECT_EQ(status.st_mode & 0777, 0666u & ~mask);
}

// Each case prepares dir and opens name as the archive, then as the listing.
struct RefusalCase {
  const char* what;
  std::function<void(const TempDir&)> prepare;
  std::string name;
  int archive;
  int listing;
};

TEST(OpenFiles, RefusalsGiveTheirNumbersAndCreateNothing) {
  const std::string longPart(300, 'A');
  // clang-format off
  const RefusalCase cases[] = {
      {"missing directory part", [](const TempDir&) {}, "NOPE\\X.ARK", 76, 76},
      {"missing part below an existing one",
       [](const TempDir& d) { fs::create_directory(d.file("music")); }, "MUSIC\\NOPE\\X.ARK", 76, 76},
      {"file where a directory should be", [](const TempDir& d) { writeText(d.file("music"), "x"); },
       "MUSIC\\X.ARK", 76, 76},
      {"empty directory part", [](const TempDir& d) { fs::create_directory(d.file("music")); },
       "MUSIC\\\\X.ARK", 76, 76},
      {"directory of that name", [](const TempDir& d) { fs::create_directory(d.file("x.ark")); }, "X.ARK", 75,
       75},
      {"name part too long", [](const TempDir&) {}, longPart + ".ARK", 64, 64},
      {"directory part too long", [](const TempDir&) {}, longPart + "\\X.ARK", 64, 64},
      {"second dot", [](const TempDir&) {}, "A.LNX.ARK", 64, 64},
      {"drive letter", [](const TempDir&) {}, "B:TUNES.ARK", 68, 68},
  };
  // clang-format on
  for (const RefusalCase& c : cases) {
    TempDir dir;
    c.prepare(dir);
    std::vector<std::string> before = namesIn(dir.path);
    EXPECT_EQ(failureOf([&] { closeQuietly(openArchive(bytesOf(c.name), dir.path)); }), c.archive) << c.what;
    EXPECT_EQ(failureOf([&] { openAndDropListing(c.name, dir.path); }), c.listing) << c.what;
    EXPECT_EQ(namesIn(dir.path), before) << c.what;
  }
}

TEST(OpenFiles, APipeOfThatNameIsRefusedWithoutWaiting) {
  TempDir dir;
  // A blocking open of a FIFO waits for the other end, and nobody opens it here, so a plain open
  // would hang the test.
  ASSERT_EQ(::mkfifo(dir.file("x.ark").c_str(), 0666), 0);
  EXPECT_EQ(failureOf([&] { openArchive(bytesOf("X.ARK"), dir.path); }), 75);
  EXPECT_EQ(failureOf([&] { openAndDropListing("X.ARK", dir.path); }), 75);
}

TEST(OpenFiles, PermissionRefusalsGive75) {
  if (::geteuid() == 0) GTEST_SKIP() << "needs a user who is not root (root is not refused)";
  TempDir dir;
  writeText(dir.file("songs.ll"), "kept");
  ::chmod(dir.file("songs.ll").c_str(), 0444);
  // The folder would still take a new file, so the refusal comes from the old listing's own mode.
  EXPECT_EQ(failureOf([&] { openAndDropListing("SONGS.LL", dir.path); }), 75);
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("songs.ll"))), "kept");

  fs::create_directory(dir.file("locked"));
  ::chmod(dir.file("locked").c_str(), 0555);
  EXPECT_EQ(failureOf([&] { openArchive(bytesOf("LOCKED\\NEW.ARK"), dir.path); }), 75);
  EXPECT_EQ(failureOf([&] { openAndDropListing("LOCKED\\NEW.AS", dir.path); }), 75);
  ::chmod(dir.file("locked").c_str(), 0755);
  EXPECT_TRUE(namesIn(dir.file("locked")).empty());

  // A directory that may be entered but not read still yields the name as typed.
  fs::create_directory(dir.file("hidden"));
  writeText(dir.file("hidden/TUNE.ARK"), "found");
  ::chmod(dir.file("hidden").c_str(), 0111);
  EXPECT_EQ(archiveText("HIDDEN\\TUNE.ARK", dir.path), "found");
  // Any other name needs a search of the folder, which is refused: nothing is created.
  ::chmod(dir.file("hidden").c_str(), 0311);
  // Mode 0311 would allow the creation itself. The refusal matters because another spelling of the
  // name could be there unseen, and a second file would then appear beside it.
  EXPECT_EQ(failureOf([&] { openArchive(bytesOf("HIDDEN\\NEW.ARK"), dir.path); }), 75);
  EXPECT_EQ(failureOf([&] { openAndDropListing("HIDDEN\\TUNE.AS", dir.path); }), 75);
  ::chmod(dir.file("hidden").c_str(), 0755);
  EXPECT_EQ(namesIn(dir.file("hidden")), std::vector<std::string>{"TUNE.ARK"});
}

// Runs open in a child whose table of open files is full; gives the failure number.
int failureWithoutFreeFiles(const std::function<void()>& open) {
  // The lowered limit and the filled table belong to the child and vanish with it, so the test
  // program keeps its own descriptors.
  pid_t child = ::fork();
  if (child == 0) {
    rlimit limit;
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 64;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
    }
    // An exit status has no negative values, so -1, for an open that succeeded, is passed on as 0.
    int number = failureOf(open);
    ::_exit(number < 0 ? 0 : number);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that ended by a signal gives -1, which no caller expects.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OpenFiles, TooManyOpenFilesGive75ForTheArchiveAnd67ForTheListing) {
  TempDir dir;
  writeText(dir.file("old.ark"), "");
  writeText(dir.file("old.as"), "");
  const std::string base = dir.path;
  // One name exists and the other would be created, so the number is shown to depend on the role
  // and not on the file's presence.
  EXPECT_EQ(failureWithoutFreeFiles([&] { openArchive(bytesOf("OLD.ARK"), base); }), 75);
  EXPECT_EQ(failureWithoutFreeFiles([&] { openArchive(bytesOf("NEW.ARK"), base); }), 75);
  EXPECT_EQ(failureWithoutFreeFiles([&] { openAndDropListing("OLD.AS", base); }), 67);
  EXPECT_EQ(failureWithoutFreeFiles([&] { openAndDropListing("NEW.AS", base); }), 67);
}

TEST(OpenFiles, AnOpenedFileHasTheFlagsOfABlockingOpen) {
  TempDir dir;
  writeFileBytes(dir.file("OLD.ARK"), bytesOf("x"));
  for (const char* name : {"OLD.ARK", "NEW.ARK"}) {
    const int fd = openArchive(bytesOf(name), dir.path);
    // Opened second, because NEW.ARK exists only once openArchive has created it.
    const int plain = ::open(dir.file(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    ASSERT_GE(plain, 0);
    // F_GETFL gives the access mode and status flags, so an O_NONBLOCK left set, or write access
    // on the new archive, would make the two differ.
    EXPECT_EQ(::fcntl(fd, F_GETFL), ::fcntl(plain, F_GETFL)) << name;
    closeQuietly(fd);
    closeQuietly(plain);
  }
}

}  // namespace
