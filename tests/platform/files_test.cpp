/*
 * Checks how archives and listings are found, created, replaced and refused in Linux folders,
 * mostly through DOS-style names. Tests build a temporary folder, open something in it, then
 * compare the entries, bytes, modes and links left behind. An opened listing is a descriptor and a
 * place: the bytes go to the descriptor, and the pair then goes either to a function that puts the
 * listing in place or to discardListing. Refusals are compared as numbers obtained through
 * failureOf, where -1 means that nothing failed. Umask, descriptor limits and signals belong to
 * the whole process, so tests restore the umask and use a forked child for the other two.
 */
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/failure.h"
#include "support/fuse_folder.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

namespace fs = std::filesystem;

// Reads from the descriptor's present offset until readSome gives 0, so a second call on the same
// descriptor yields only what the first left, normally nothing.
Bytes readAll(int fd) {
  Bytes all;
  Byte buffer[256];
  while (std::size_t got = readSome(fd, buffer)) all.insert(all.end(), buffer, buffer + got);
  return all;
}

// What the archive of that name holds, read through the descriptor openArchive gives.
std::string archiveText(const std::string& dosName, const std::string& base) {
  // openArchive creates an archive that it cannot find, so a wrong name here gives an empty string
  // and a new file, not a failure.
  int fd = openArchive(bytesOf(dosName), base);
  std::string text = textOf(readAll(fd));
  closeQuietly(fd);
  return text;
}

// Writes text to the listing of that name as the listing file does, and puts it in place.
void writeListingText(const std::string& dosName, const std::string& base, const std::string& text,
                      int archiveFd = -1) {
  OpenedListing opened = openListing(bytesOf(dosName), archiveFd, base);
  Bytes bytes = bytesOf(text);
  // The order matters when the old listing is written in place: emptying it after the write would
  // throw away the new bytes. When the new bytes go to a separate file, the old listing keeps its
  // own until the last step.
  emptyOldListing(opened.place, opened.fd);
  writeAll(opened.fd, bytes);
  putListingInPlace(opened.place, opened.fd);
}

// Opens the listing and drops it without writing: what a run that fails on the command
// line does.
void openAndDropListing(const std::string& dosName, const std::string& base) {
  OpenedListing opened = openListing(bytesOf(dosName), -1, base);
  discardListing(opened.place, opened.fd);
}

// Directory order is unspecified, so the names are sorted to make comparisons stable. The order is
// by byte, capitals before small letters: "T5.LNX" comes before "same". Hidden entries are
// included, so a leftover temporary file would show up.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void writeText(const std::string& path, const std::string& text) { writeFileBytes(path, bytesOf(text)); }

TEST(CheckDosName, RefusesWhatDosCannotTake) {
  struct Case {
    std::string name;
    int number;
  };
  // A number of -1 means the name is accepted. The dot is counted for each part, so "A.B\X.ARK"
  // passes and "DIR\A.B.ARK" does not. A forbidden character outweighs the missing drive:
  // "Q:A*.LNX" gives 64, not 68. With C:, a separator right after the colon gives 76, while
  // "C:..\X.ARK" gives 68. The name holding a NUL needs its length of 7 spelled out, since the
  // string would otherwise end after "A".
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
  // Adds one case for each character, placed between A and B, such as "A+B.LNX", all expected to
  // give 64.
  for (char c : std::string("\"+,;<=>[]|")) cases.push_back({std::string("A") + c + "B.LNX", 64});
  for (const Case& c : cases)
    EXPECT_EQ(failureOf([&] { checkDosName(bytesOf(c.name)); }), c.number) << '"' << c.name << '"';
}

TEST(OpenArchive, FindsAnExistingFileWithoutRegardToCase) {
  TempDir dir;
  writeText(dir.file("songs.lnx"), "small");
  EXPECT_EQ(archiveText("SONGS.LNX", dir.path), "small");
  // Finding the text is not enough: a second entry called SONGS.LNX would mean that the open had
  // created a file beside the old one.
  EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"songs.lnx"});
}

TEST(OpenArchive, PrefersTheExactNameThenTheFirstInByteOrder) {
  TempDir dir;
  writeText(dir.file("songs.lnx"), "small");
  // The two names differ only in case, so the temporary folder must lie on a file system that
  // tells capitals from small letters.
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
  // The last name goes into Music, back up and down again, so dot parts must work in the middle of
  // a name as well as at its start.
  EXPECT_EQ(archiveText(".\\MUSIC\\..\\MUSIC\\OLD\\SONGS.LNX", dir.path), "deep");
}

TEST(OpenArchive, DotDotNamesTheParentDirectory) {
  TempDir dir;
  fs::create_directory(dir.file("sub"));
  writeText(dir.file("x.ark"), "parent");
  // The base is the empty folder sub, so the text can only come from x.ark one level above it.
  EXPECT_EQ(archiveText("..\\X.ARK", dir.file("sub")), "parent");
}

TEST(OpenArchive, ALeadingBackslashStartsAtTheRoot) {
  TempDir dir;
  writeText(dir.file("tune.ark"), "rooted");
  std::string name = dir.file("TUNE.ARK");
  std::replace(name.begin(), name.end(), '/', '\\');
  // Turns the host path into a DOS name from the root: '/' became '\' above, and here 'm' (109)
  // becomes 'M' (77). Bytes outside a to z stay as they are. Each folder on the way from the root
  // must therefore be found without regard to case, not just the file.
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
  // The umask can be read only by setting it, so it is set to 0 and put back at once. Nothing may
  // create a file between the two calls, or that file would get a wider mode.
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat status;
  ASSERT_EQ(::stat(dir.file("music/NEW.LNX").c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 0);
  // With a umask of 022 this expects 0666 & ~022 = 0644.
  EXPECT_EQ(status.st_mode & 0777, 0666u & ~mask);
}

TEST(OpenListing, CreatesANewFileUnderTheNameAsGiven) {
  TempDir dir;
  writeListingText("SONGS.LL", dir.path, "10 TUNE\r\n");
  EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"SONGS.LL"});
  EXPECT_EQ(textOf(readFileBytes(dir.file("SONGS.LL"))), "10 TUNE\r\n");
}

TEST(OpenListing, EmptiesAndWritesTheExistingFileWhateverItsCase) {
  TempDir dir;
  fs::create_directory(dir.file("Music"));
  // The old text is longer than the new one, so a tail left over from it would show in the
  // comparison below.
  writeText(dir.file("Music/songs.ls"), "an older and longer listing\r\n");
  writeListingText("MUSIC\\SONGS.LS", dir.path, "new\r\n");
  EXPECT_EQ(namesIn(dir.file("Music")), std::vector<std::string>{"songs.ls"});
  EXPECT_EQ(textOf(readFileBytes(dir.file("Music/songs.ls"))), "new\r\n");
  // Opened and closed with nothing written, it is left empty.
  writeListingText("MUSIC\\SONGS.LS", dir.path, "");
  EXPECT_TRUE(readFileBytes(dir.file("Music/songs.ls")).empty());
}

TEST(OpenListing, TheOldListingKeepsItsBytesUntilTheListingIsPutInPlace) {
  TempDir dir;
  writeText(dir.file("SONGS.LS"), "the old listing\r\n");
  OpenedListing opened = openListing(bytesOf("SONGS.LS"), -1, dir.path);
  const Bytes bytes = bytesOf("new\r\n");
  writeAll(opened.fd, bytes);
  EXPECT_EQ(textOf(readFileBytes(dir.file("SONGS.LS"))), "the old listing\r\n");
  EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"SONGS.LS"});  // the new file has no name yet
  putListingInPlace(opened.place, opened.fd);
  EXPECT_EQ(textOf(readFileBytes(dir.file("SONGS.LS"))), "new\r\n");
  // A folderFd of -1 marks the place as finished: it no longer holds a folder descriptor.
  EXPECT_EQ(opened.place.folderFd, -1);
  // Dropped, written or not, the old listing is as it was.
  for (const std::string& written : {std::string(), std::string("lost")}) {
    // Each round starts from the same old text. The first round writes no bytes at all, the second
    // writes some, and neither may reach the named file.
    writeText(dir.file("SONGS.LS"), "kept\r\n");
    OpenedListing dropped = openListing(bytesOf("SONGS.LS"), -1, dir.path);
    writeAll(dropped.fd, bytesOf(written));
    discardListing(dropped.place, dropped.fd);
    EXPECT_EQ(textOf(readFileBytes(dir.file("SONGS.LS"))), "kept\r\n");
    EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"SONGS.LS"});
  }
}

// What a folder entry is: a link's target, or "file " and the file's bytes.
std::string entryText(const std::string& path) {
  // symlink_status looks at the link itself. The test must come before the read, which would
  // follow the link and report the target's bytes, or find no file for a dangling link.
  if (fs::is_symlink(fs::symlink_status(path))) return "link to " + fs::read_symlink(path).string();
  return "file " + textOf(readFileBytes(path));
}

// A listing opened where no file stood takes its name in one link; whatever comes to stand
// under the name before the end is replaced as by the temporary name's rename. Either way
// the folder ends with the one entry, the listing's bytes, one link, and the mode that a
// new file gets.
TEST(OpenListing, AListingWhereNoneStoodEndsAsByTheTemporaryName) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> meanwhile;  // between the opening and the end
  };
  const Case cases[] = {
      {"nothing comes", [](const TempDir&) {}},
      {"a file comes", [](const TempDir& d) { writeText(d.file("T5.LS"), "another run's listing"); }},
      {"a symlink comes",
       [](const TempDir& d) {
         writeText(d.file("target"), "target");
         fs::create_symlink("target", d.file("T5.LS"));
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    OpenedListing opened = openListing(bytesOf("T5.LS"), -1, dir.path);
    writeAll(opened.fd, bytesOf("new\r\n"));
    // Stands in for another program that takes the name after the opening found it free. Moving
    // this call before openListing would test the replacement of an existing entry instead.
    c.meanwhile(dir);
    putListingInPlace(opened.place, opened.fd);
    EXPECT_EQ(opened.place.folderFd, -1) << c.what;
    EXPECT_EQ(entryText(dir.file("T5.LS")), "file new\r\n") << c.what;
    EXPECT_EQ(fs::hard_link_count(dir.file("T5.LS")), 1u) << c.what;
    struct stat status {};
    ASSERT_EQ(::stat(dir.file("T5.LS").c_str(), &status), 0);
    // The mask 07777 also covers the set-user-ID, set-group-ID and sticky bits, so none of them
    // may be set on the new file.
    EXPECT_EQ(status.st_mode & 07777, 0666u & ~mask) << c.what;
    std::vector<std::string> names = namesIn(dir.path);
    // Only the symlink case makes "target". Taking it out of the list lets one expectation serve
    // all the cases.
    std::erase(names, "target");
    EXPECT_EQ(names, std::vector<std::string>{"T5.LS"}) << c.what;  // no temporary left
    if (fs::exists(dir.file("target"))) {
      EXPECT_EQ(entryText(dir.file("target")), "file target") << c.what;  // never written through
    }
  }
}

TEST(OpenListing, ALinkInTheListingsPlaceIsReplacedAndNeverWrittenThrough) {
  // Each case puts a link under the listing's name in "a/", and what it leads to, if anything is
  // made, in "v/". An empty map for the dangling link means that "v/new.txt" must not come into
  // being. Writing through to /dev/full would fail for lack of space, so that case succeeds only
  // if the link itself is replaced.
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> prepare;
    std::string entry;                         // the listing's entry in "a/"
    std::map<std::string, std::string> after;  // other entries and what they hold afterwards
  };
  // clang-format off
  const Case cases[] = {
      {"a symlink to a file in another folder",
       [](const TempDir& d) {
         writeText(d.file("v/precious.txt"), "precious");
         fs::create_symlink("../v/precious.txt", d.file("a/T5.LS"));
       },
       "T5.LS", {{"v/precious.txt", "file precious"}}},
      {"a dangling symlink", [](const TempDir& d) { fs::create_symlink("../v/new.txt", d.file("a/T5.LS")); },
       "T5.LS", {}},
      {"a symlink in small letters",
       [](const TempDir& d) {
         writeText(d.file("v/precious.txt"), "precious");
         fs::create_symlink("../v/precious.txt", d.file("a/t5.ls"));
       },
       "t5.ls", {{"v/precious.txt", "file precious"}}},
      {"a symlink to a folder", [](const TempDir& d) { fs::create_symlink("../v", d.file("a/T5.LS")); }, "T5.LS",
       {}},
      {"a symlink to the full device", [](const TempDir& d) { fs::create_symlink("/dev/full", d.file("a/T5.LS")); },
       "T5.LS", {}},
      {"a file with a second hard link",
       [](const TempDir& d) {
         writeText(d.file("v/other.txt"), "other name");
         fs::create_hard_link(d.file("v/other.txt"), d.file("a/T5.LS"));
       },
       "T5.LS", {{"v/other.txt", "file other name"}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directory(dir.file("a"));
    fs::create_directory(dir.file("v"));
    c.prepare(dir);
    writeListingText("T5.LS", dir.file("a"), "new\r\n");
    EXPECT_EQ(namesIn(dir.file("a")), std::vector<std::string>{c.entry}) << c.what;
    EXPECT_EQ(entryText(dir.file("a/" + c.entry)), "file new\r\n") << c.what;
    EXPECT_EQ(fs::hard_link_count(dir.file("a/" + c.entry)), 1u) << c.what;
    std::map<std::string, std::string> others;
    // Collects everything in "v/" so that the whole maps are compared: a file created there by
    // mistake fails the test just as a changed one does.
    for (const std::string& name : namesIn(dir.file("v"))) others["v/" + name] = entryText(dir.file("v/" + name));
    EXPECT_EQ(others, c.after) << c.what;  // the target is neither written nor created
  }
}

TEST(OpenListing, TheOpenArchiveUnderTheListingsNameKeepsItsBytes) {
  TempDir dir;
  writeText(dir.file("T5.LNX"), "the archive");
  fs::create_symlink("T5.LNX", dir.file("T5.LL"));
  // The archive stays open and unread through both listings below, so its descriptor still stands
  // at the start when it is read at the end.
  const int archive = openArchive(bytesOf("T5.LNX"), dir.path);
  // T5.LL is a symlink to the archive. Writing through it would overwrite the archive, so the link
  // must give way to a file of its own.
  writeListingText("T5.LL", dir.path, "new\r\n", archive);
  EXPECT_EQ(entryText(dir.file("T5.LNX")), "file the archive");
  EXPECT_EQ(entryText(dir.file("T5.LL")), "file new\r\n");
  // The archive's own entry, reached through another folder name: the archive being read
  // is not emptied under the run.
  fs::create_directory_symlink(dir.path, dir.file("same"));
  // "same" leads back to this very folder, so the listing's name is the archive's own entry.
  writeListingText("SAME\\T5.LNX", dir.path, "listing", archive);
  // The name now belongs to the new file, while the open descriptor still refers to the old one,
  // which Linux keeps until its last descriptor is closed. Both texts can therefore be checked:
  // the old one here, the new one through the name below.
  EXPECT_EQ(textOf(readAll(archive)), "the archive");
  closeQuietly(archive);
  EXPECT_EQ(entryText(dir.file("T5.LNX")), "file listing");
  // The extra parentheses are needed because the macro would take the commas inside the braces as
  // separators between its arguments.
  EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"T5.LL", "T5.LNX", "same"}));
}

TEST(OpenListing, AReplacementDroppedBeforeItsPlaceIsTakenLeavesTheLinkAlone) {
  TempDir dir;
  writeText(dir.file("target"), "target");
  fs::create_symlink("target", dir.file("T5.LS"));
  openAndDropListing("T5.LS", dir.path);
  EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"T5.LS", "target"}));
  EXPECT_EQ(entryText(dir.file("T5.LS")), "link to target");
  EXPECT_EQ(entryText(dir.file("target")), "file target");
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
  // Linux file systems commonly limit a name part to 255 bytes. 300 letters exceed that with or
  // without an extension, so the part is too long both as a file and as a folder.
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
    // Taken after prepare, so it holds the case's own entries. The comparison at the end of the
    // round then shows anything that either refused opening created.
    std::vector<std::string> before = namesIn(dir.path);
    // If the opening succeeds against expectation, closeQuietly still releases the descriptor
    // before the mismatch is reported.
    EXPECT_EQ(failureOf([&] { closeQuietly(openArchive(bytesOf(c.name), dir.path)); }), c.archive) << c.what;
    EXPECT_EQ(failureOf([&] { openAndDropListing(c.name, dir.path); }), c.listing) << c.what;
    EXPECT_EQ(namesIn(dir.path), before) << c.what;
  }
}

TEST(OpenFiles, APipeOfThatNameIsRefusedWithoutWaiting) {
  TempDir dir;
  // A plain blocking open of a pipe waits for its other end, and no one opens that here. An
  // opening that waited would hang the test, not fail it.
  ASSERT_EQ(::mkfifo(dir.file("x.ark").c_str(), 0666), 0);
  EXPECT_EQ(failureOf([&] { openArchive(bytesOf("X.ARK"), dir.path); }), 75);
  EXPECT_EQ(failureOf([&] { openAndDropListing("X.ARK", dir.path); }), 75);
}

TEST(OpenFiles, PermissionRefusalsGive75) {
  if (::geteuid() == 0) GTEST_SKIP() << "needs a user who is not root (root is not refused)";
  TempDir dir;
  writeText(dir.file("songs.ll"), "kept");
  ::chmod(dir.file("songs.ll").c_str(), 0444);
  // The folder may be written, so the kernel would allow a rename over this file. The refusal
  // therefore has to come from the file's own mode, 0444.
  EXPECT_EQ(failureOf([&] { openAndDropListing("SONGS.LL", dir.path); }), 75);
  EXPECT_EQ(textOf(readFileBytes(dir.file("songs.ll"))), "kept");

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
  // Mode 0311 lets the owner create files but not list the folder. The kernel would accept
  // NEW.ARK, so 75 here shows that a search that cannot be made counts as a refusal, not as "no
  // such file".
  EXPECT_EQ(failureOf([&] { openArchive(bytesOf("HIDDEN\\NEW.ARK"), dir.path); }), 75);
  EXPECT_EQ(failureOf([&] { openAndDropListing("HIDDEN\\TUNE.AS", dir.path); }), 75);
  ::chmod(dir.file("hidden").c_str(), 0755);
  // Listing the names needs read permission, which 0311 lacks, so the mode is widened just before
  // this check.
  EXPECT_EQ(namesIn(dir.file("hidden")), std::vector<std::string>{"TUNE.ARK"});
}

// Runs open in a child whose table of open files is full; gives the failure number.
int failureWithoutFreeFiles(const std::function<void()>& open) {
  // The lowered limit and the filled table exist only in the child and end with it. The parent
  // keeps its own descriptors and limit for later tests.
  pid_t child = ::fork();
  if (child == 0) {
    rlimit limit;
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // A low soft limit keeps the filling loop short: descriptors run from 0 to 63, and the next
    // open fails.
    limit.rlim_cur = 64;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
    }
    // The number travels as the exit status, which holds 8 bits; 75 and 67 fit. No failure, -1,
    // becomes 0. Leaving through _exit keeps the child from destroying its copies of the parent's
    // objects and from running exit handlers.
    int number = failureOf(open);
    ::_exit(number < 0 ? 0 : number);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that was ended by a signal gives -1, which matches none of the expected numbers.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OpenFiles, TooManyOpenFilesGive75ForTheArchiveAnd67ForTheListing) {
  TempDir dir;
  // With one file of each kind present, both ways are covered for each: opening what exists and
  // creating what does not.
  writeText(dir.file("old.ark"), "");
  writeText(dir.file("old.as"), "");
  const std::string base = dir.path;
  EXPECT_EQ(failureWithoutFreeFiles([&] { openArchive(bytesOf("OLD.ARK"), base); }), 75);
  EXPECT_EQ(failureWithoutFreeFiles([&] { openArchive(bytesOf("NEW.ARK"), base); }), 75);
  EXPECT_EQ(failureWithoutFreeFiles([&] { openAndDropListing("OLD.AS", base); }), 67);
  EXPECT_EQ(failureWithoutFreeFiles([&] { openAndDropListing("NEW.AS", base); }), 67);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

std::string listingTextAt(const std::string& path) { return textOf(readFileBytes(path)); }

TEST(OpenFiles, AnOpenedFileHasTheFlagsOfABlockingOpen) {
  TempDir dir;
  writeFileBytes(dir.file("OLD.ARK"), bytesOf("x"));
  for (const char* name : {"OLD.ARK", "NEW.ARK"}) {
    const int fd = openArchive(bytesOf(name), dir.path);
    // Must follow openArchive, which creates NEW.ARK; this open has no O_CREAT and would fail
    // before that.
    const int plain = ::open(dir.file(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    ASSERT_GE(plain, 0);
    // F_GETFL gives the access mode and status flags, so an O_NONBLOCK left set after the opening
    // would show as a difference. O_CLOEXEC is a descriptor flag and is not compared here.
    EXPECT_EQ(::fcntl(fd, F_GETFL), ::fcntl(plain, F_GETFL)) << name;
    closeQuietly(fd);
    closeQuietly(plain);
  }
}

// Uses lstat, so a symlink still standing under the name is reported as a link and fails the
// regular-file check. If the call fails, the zeroed struct is returned and the caller's checks
// fail too.
struct stat statusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

TEST(OpenListing, TheNewFileGetsTheReplacedFilesModeAndOwner) {
  // A fixed umask makes the mode of a new file predictable: 0666 & ~022 = 0644. The old umask is
  // put back at the end, since it applies to the whole process.
  const mode_t mask = ::umask(022);
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> prepare;
    mode_t mode;
    uid_t owner;  // for root; any other user keeps its own
  };
  const Case cases[] = {
      {"nothing of that name", [](const TempDir&) {}, 0644, 0},
      {"a file of mode 0600 and another owner with a second hard link",
       [](const TempDir& d) {
         writeFileBytes(d.file("T.LS"), bytesOf("old"));
         ::chmod(d.file("T.LS").c_str(), 0600);
         // Only root can give a file away. For other users the call fails, which is expected: the
         // file keeps its owner, and the check below then asks for the user's own ID.
         if (::chown(d.file("T.LS").c_str(), 65534, 65534) != 0) {
         }
         fs::create_hard_link(d.file("T.LS"), d.file("SECOND"));
       },
       0600, 65534},
      {"a file of mode 0640",
       [](const TempDir& d) {
         writeFileBytes(d.file("T.LS"), bytesOf("old"));
         ::chmod(d.file("T.LS").c_str(), 0640);
       },
       0640, 0},
      {"a symlink to a file of mode 0600",
       [](const TempDir& d) {
         // The target's mode of 0600 must not be taken over: the entry being replaced is the link,
         // so the new file gets 0644 like one made where nothing stood.
         writeFileBytes(d.file("TARGET"), bytesOf("old"));
         ::chmod(d.file("TARGET").c_str(), 0600);
         fs::create_symlink("TARGET", d.file("T.LS"));
       },
       0644, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    c.prepare(dir);
    writeListingText("T.LS", dir.path, "new");
    const struct stat status = statusOf(dir.file("T.LS"));
    EXPECT_TRUE(S_ISREG(status.st_mode)) << c.what;
    EXPECT_EQ(status.st_mode & 07777, c.mode) << c.what;
    EXPECT_EQ(status.st_uid, root ? c.owner : ::geteuid()) << c.what;
    if (root) {
      // The file given away has 65534 as its group too, so that number serves for both. An owner
      // of 0 stands for files that root made itself, which carry root's effective group.
      EXPECT_EQ(status.st_gid, c.owner == 0 ? ::getegid() : c.owner) << c.what;
    }
    EXPECT_EQ(listingTextAt(dir.file("T.LS")), "new") << c.what;
  }
  ::umask(mask);
}

TEST(OpenListingIn, TakesHostNamesOfAnyShapeByFolderOrDescriptor) {
  TempDir dir;
  fs::create_directory(dir.file("Music Folder"));
  const std::string folder = dir.file("Music Folder");
  writeFileBytes(folder + "/too wicked.listing", bytesOf("old"));
  // An O_PATH descriptor names the folder but cannot be used to list it, so openListingIn has to
  // manage with a descriptor that serves only as a starting point.
  const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folderFd, 0);
  for (bool byPath : {true, false}) {
    // The path form replaces the existing file, the descriptor form creates a new one. Both names
    // contain characters or spaces outside the DOS form, and each file receives its own name as
    // its text.
    const std::string entry = byPath ? "too wicked.listing" : "Ünïcode, with; a [comma].txt";
    OpenedListing opened = byPath ? openListingIn(folder, entry) : openListingIn(folderFd, entry);
    const Bytes bytes = bytesOf(entry);
    writeAll(opened.fd, bytes);
    putListingInPlace(opened.place, opened.fd);
    EXPECT_EQ(listingTextAt(folder + "/" + entry), entry);
  }
  // The caller's descriptor stays its own.
  EXPECT_NE(::fcntl(folderFd, F_GETFD), -1);
  ::close(folderFd);
  // The comparison is by unsigned byte, so 't' (0x74) comes before 'Ü', whose UTF-8 form begins
  // with 0xC3.
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"too wicked.listing", "Ünïcode, with; a [comma].txt"}));
}

// A folder that takes no new file while its files may still be written: immutable, which
// holds for root too. False when the file system refuses the flag.
bool makeImmutable(const std::string& folder, bool on) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The present flags are read first so that setting or clearing one bit keeps the others. If the
  // read fails, done is false and the write is skipped. Changing this flag needs a privilege that
  // ordinary users lack, so for them the function normally gives false.
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

TEST(OpenListing, AFolderThatTakesNoNewFileIsWrittenInPlaceOnlyWhereAllowed) {
  TempDir dir;
  const std::string folder = dir.file("locked");
  fs::create_directory(folder);
  writeFileBytes(folder + "/T.LS", bytesOf("the old, longer listing"));
  writeFileBytes(folder + "/LINKED.LS", bytesOf("linked"));
  fs::create_hard_link(folder + "/LINKED.LS", folder + "/OTHER");
  if (!makeImmutable(folder, true)) GTEST_SKIP() << "this file system cannot make a folder immutable";
  // The dialogue writes the old listing in place, emptied at the first write only.
  OpenedListing opened = openListing(bytesOf("T.LS"), -1, folder);
  // Opening alone must not touch the old bytes, even though they will be written over in place:
  // the run may still end without writing anything.
  EXPECT_EQ(listingTextAt(folder + "/T.LS"), "the old, longer listing");
  emptyOldListing(opened.place, opened.fd);
  EXPECT_EQ(listingTextAt(folder + "/T.LS"), "");
  const Bytes bytes = bytesOf("new");
  writeAll(opened.fd, bytes);
  putListingInPlace(opened.place, opened.fd);
  EXPECT_EQ(listingTextAt(folder + "/T.LS"), "new");
  // Not through a second link, and not where the fallback is refused.
  EXPECT_EQ(failureOf([&] { openAndDropListing("LINKED.LS", folder); }), 75);
  ListingOpening refusing;
  // With the fallback off, the same T.LS that was just written in place must be refused with 75.
  refusing.inPlaceFallback = false;
  EXPECT_EQ(failureOf([&] {
              OpenedListing refused = openListingIn(folder, "T.LS", refusing);
              discardListing(refused.place, refused.fd);
            }),
            75);
  // Files cannot be removed from an immutable folder, so the flag has to go before the temporary
  // folder can be cleaned up. The checks above use EXPECT, which lets the test run on to this
  // line; an ASSERT that failed would return before it.
  makeImmutable(folder, false);
  EXPECT_EQ(listingTextAt(folder + "/T.LS"), "new");
  EXPECT_EQ(listingTextAt(folder + "/LINKED.LS"), "linked");
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"LINKED.LS", "OTHER", "T.LS"}));
}

TEST(OpenListing, WithoutNamelessFilesNoTemporaryOutlivesAnyEnd) {
  FuseFolder folder;
  if (!folder.skipReason.empty()) GTEST_SKIP() << folder.skipReason;
  // The ways a run can end once its listing is open: put in place by either function, dropped, or
  // ended by a signal.
  enum class End { Placed, Quietly, Discarded, Killed };
  for (End end : {End::Placed, End::Quietly, End::Discarded, End::Killed}) {
    // Sets the old text again, since the rounds that put a listing in place leave "new" behind.
    writeFileBytes(folder.file("T.LS"), bytesOf("old"));
    // Each end runs in a child, because one of them kills the process and the parent must survive
    // to look at the folder afterwards.
    const pid_t child = ::fork();
    if (child == 0) {
      OpenedListing opened = openListingIn(folder.path, "T.LS");
      // The new file has its temporary name while it is written.
      const bool named = namesIn(folder.path).size() == 2;
      writeAll(opened.fd, bytesOf("new"));
      if (end == End::Placed) putListingInPlace(opened.place, opened.fd);
      if (end == End::Quietly) putListingInPlaceQuietly(opened.place, opened.fd);
      if (end == End::Discarded) discardListing(opened.place, opened.fd);
      // The temporary file must be gone and the process must still die of SIGTERM, so cleaning up
      // may not swallow the signal. If raise returned, the child would exit normally and the
      // parent's check would fail.
      if (end == End::Killed) ::raise(SIGTERM);
      ::_exit(named ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const int number = static_cast<int>(end);
    if (end == End::Killed)
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << number;
    else
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << number;
    // While the child was writing there were two entries; after each end only the listing may
    // remain.
    EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{"T.LS"}) << number;
    const bool placed = end == End::Placed || end == End::Quietly;
    // Placed and Quietly must leave "new"; Discarded and Killed must leave "old", although the
    // child had already written its bytes.
    EXPECT_EQ(listingTextAt(folder.file("T.LS")), placed ? "new" : "old") << number;
  }
}

}  // namespace
