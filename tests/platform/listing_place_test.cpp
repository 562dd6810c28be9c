/*
 * Follows a listing from its opening to its end: openListing or openListingIn gives a descriptor
 * and a place, the bytes are written to the descriptor, and the pair then goes to a call that puts
 * the listing in place or discards it. Normally the bytes go into a new file, and the old entry
 * stands untouched until that file takes its name. A folder that takes no new file is the
 * exception, where the old file itself may be written. The tests judge the outcome by the folder's
 * entries, link targets, modes and owners, and by what neighbouring files still hold.
 */
#include "platform/listing_place.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/opened_files.h"
#include "support/failure.h"
#include "support/fuse_folder.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "support/same_text.h"

namespace {

namespace fs = std::filesystem;

// Writes text to the listing of that name as the listing file does, and puts it in place.
void writeListingText(const std::string& dosName, const std::string& base, const std::string& text,
                      int archiveFd = -1) {
  OpenedListing opened = openListing(bytesOf(dosName), archiveFd, base);
  Bytes bytes = bytesOf(text);
  // Emptying comes before the first write. It matters when the old file itself is being written: a
  // shorter new text would otherwise leave the old tail behind it.
  emptyOldListing(opened.place, opened.fd);
  writeAll(opened.fd, bytes);
  putListingInPlace(opened.place, opened.fd);
}

TEST(OpenListing, CreatesANewFileUnderTheNameAsGiven) {
  TempDir dir;
  writeListingText("SONGS.LL", dir.path, "10 TUNE\r\n");
  EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"SONGS.LL"});
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("SONGS.LL"))), "10 TUNE\r\n");
}

TEST(OpenListing, EmptiesAndWritesTheExistingFileWhateverItsCase) {
  TempDir dir;
  fs::create_directory(dir.file("Music"));
  writeText(dir.file("Music/songs.ls"), "an older and longer listing\r\n");
  writeListingText("MUSIC\\SONGS.LS", dir.path, "new\r\n");
  // The entry keeps the spelling that it had, not the one asked for.
  EXPECT_EQ(namesIn(dir.file("Music")), std::vector<std::string>{"songs.ls"});
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("Music/songs.ls"))), "new\r\n");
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
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("SONGS.LS"))), "the old listing\r\n");
  EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"SONGS.LS"});  // the new file has no name yet
  putListingInPlace(opened.place, opened.fd);
  EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("SONGS.LS"))), "new\r\n");
  EXPECT_EQ(opened.place.folderFd, -1);
  // Dropped, written or not, the old listing is as it was.
  for (const std::string& written : {std::string(), std::string("lost")}) {
    writeText(dir.file("SONGS.LS"), "kept\r\n");
    OpenedListing dropped = openListing(bytesOf("SONGS.LS"), -1, dir.path);
    writeAll(dropped.fd, bytesOf(written));
    discardListing(dropped.place, dropped.fd);
    EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file("SONGS.LS"))), "kept\r\n");
    EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"SONGS.LS"});
  }
}

// What a folder entry is: a link's target, or "file " and the file's bytes.
std::string entryText(const std::string& path) {
  // symlink_status looks at the entry itself, so a link is told apart from a file holding the same
  // bytes, and a dangling one is still recognised.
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
    // The name is taken after the opening, so the opening cannot have seen it and only the final
    // step can deal with it.
    c.meanwhile(dir);
    putListingInPlace(opened.place, opened.fd);
    EXPECT_EQ(opened.place.folderFd, -1) << c.what;
    EXPECT_EQ(entryText(dir.file("T5.LS")), "file new\r\n") << c.what;
    // Two would mean that a temporary name still leads to the file.
    EXPECT_EQ(fs::hard_link_count(dir.file("T5.LS")), 1u) << c.what;
    struct stat status {};
    ASSERT_EQ(::stat(dir.file("T5.LS").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0666u & ~mask) << c.what;
    std::vector<std::string> names = namesIn(dir.path);
    std::erase(names, "target");
    EXPECT_EQ(names, std::vector<std::string>{"T5.LS"}) << c.what;  // no temporary left
    if (fs::exists(dir.file("target"))) {
      EXPECT_EQ(entryText(dir.file("target")), "file target") << c.what;  // never written through
    }
  }
}

TEST(OpenListing, ALinkInTheListingsPlaceIsReplacedAndNeverWrittenThrough) {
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
    // The listing goes to a, and the files the links lead to stand in v, so harm to them shows up
    // apart from the listing's own entry.
    fs::create_directory(dir.file("a"));
    fs::create_directory(dir.file("v"));
    c.prepare(dir);
    // Writing through the link to /dev/full would raise a failure here, since that device refuses
    // each write as if the disk were full.
    writeListingText("T5.LS", dir.file("a"), "new\r\n");
    EXPECT_EQ(namesIn(dir.file("a")), std::vector<std::string>{c.entry}) << c.what;
    EXPECT_EQ(entryText(dir.file("a/" + c.entry)), "file new\r\n") << c.what;
    EXPECT_EQ(fs::hard_link_count(dir.file("a/" + c.entry)), 1u) << c.what;
    std::map<std::string, std::string> others;
    // Reading the whole folder also finds a file that was newly made: following the dangling link
    // would add v/new.txt, which no case expects.
    for (const std::string& name : namesIn(dir.file("v"))) others["v/" + name] = entryText(dir.file("v/" + name));
    EXPECT_EQ(others, c.after) << c.what;  // the target is neither written nor created
  }
}

TEST(OpenListing, TheOpenArchiveUnderTheListingsNameKeepsItsBytes) {
  TempDir dir;
  writeText(dir.file("T5.LNX"), "the archive");
  // T5.LL leads to the archive, so a write that followed the link would destroy the text being
  // read.
  fs::create_symlink("T5.LNX", dir.file("T5.LL"));
  const int archive = openArchive(bytesOf("T5.LNX"), dir.path);
  writeListingText("T5.LL", dir.path, "new\r\n", archive);
  EXPECT_EQ(entryText(dir.file("T5.LNX")), "file the archive");
  EXPECT_EQ(entryText(dir.file("T5.LL")), "file new\r\n");
  // The archive's own entry, reached through another folder name: the archive being read
  // is not emptied under the run.
  fs::create_directory_symlink(dir.path, dir.file("same"));
  // SAME finds the link same, which leads back to this folder, so the listing takes the name of
  // the archive that is still open.
  writeListingText("SAME\\T5.LNX", dir.path, "listing", archive);
  // The descriptor still refers to the old file after its name has gone to the new one. Nothing
  // has been read from it so far, so readAll starts at the first byte.
  EXPECT_EQ(textOf(readAll(archive)), "the archive");
  closeQuietly(archive);
  EXPECT_EQ(entryText(dir.file("T5.LNX")), "file listing");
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

std::string listingTextAt(const std::string& path) { return textOf(readFileBytes(path)); }

struct stat statusOf(const std::string& path) {
  struct stat status {};
  // lstat does not follow a link, so a symlink left in place would fail the S_ISREG check of the
  // caller.
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

TEST(OpenListing, TheNewFileGetsTheReplacedFilesModeAndOwner) {
  // A fixed mask makes the mode of a new file known, 0666 & ~022 = 0644, and the old mask is put
  // back at the end.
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
         // Only a privileged user may give a file away. For others the chown fails and the file
         // stays theirs, which the owner check allows for, so the result is dropped.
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
         // The mode of a link's target is not taken over: it is 0600 here, yet the new file gets
         // 0644 as if nothing had stood there.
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
      // The chown case uses 65534 for user and group alike, so owner serves for both; 0 stands for
      // the process's own group.
      EXPECT_EQ(status.st_gid, c.owner == 0 ? ::getegid() : c.owner) << c.what;
    }
    EXPECT_PRED_FORMAT2(sameText, listingTextAt(dir.file("T.LS")), "new") << c.what;
  }
  ::umask(mask);
}

TEST(OpenListingIn, TakesHostNamesOfAnyShapeByFolderOrDescriptor) {
  TempDir dir;
  fs::create_directory(dir.file("Music Folder"));
  const std::string folder = dir.file("Music Folder");
  writeFileBytes(folder + "/too wicked.listing", bytesOf("old"));
  const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folderFd, 0);
  for (bool byPath : {true, false}) {
    // These are host names, not DOS names: checkDosName would refuse the semicolon, the comma and
    // the brackets of the second with 64. The first replaces an old file, the second is new.
    const std::string entry = byPath ? "too wicked.listing" : "Ünïcode, with; a [comma].txt";
    OpenedListing opened = byPath ? openListingIn(folder, entry) : openListingIn(folderFd, entry);
    const Bytes bytes = bytesOf(entry);
    writeAll(opened.fd, bytes);
    putListingInPlace(opened.place, opened.fd);
    EXPECT_PRED_FORMAT2(sameText, listingTextAt(folder + "/" + entry), entry);
  }
  // The caller's descriptor stays its own.
  EXPECT_NE(::fcntl(folderFd, F_GETFD), -1);
  ::close(folderFd);
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"too wicked.listing", "Ünïcode, with; a [comma].txt"}));
}

// A folder that takes no new file while its files may still be written: immutable, which
// holds for root too. False when the file system refuses the flag.
bool makeImmutable(const std::string& folder, bool on) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The flags are read first so that only the immutable bit changes and the others survive. If
  // reading fails, nothing is set.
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
  // The files have to stand before this, since the folder takes no new entry afterwards. Setting
  // the flag needs privilege as well as a file system that knows it; otherwise the test is
  // skipped.
  if (!makeImmutable(folder, true)) GTEST_SKIP() << "this file system cannot make a folder immutable";
  // The dialogue writes the old listing in place, emptied at the first write only.
  OpenedListing opened = openListing(bytesOf("T.LS"), -1, folder);
  EXPECT_PRED_FORMAT2(sameText, listingTextAt(folder + "/T.LS"), "the old, longer listing");
  // Without this step, writing the 3 new bytes over the old text would leave "new old, longer
  // listing".
  emptyOldListing(opened.place, opened.fd);
  EXPECT_PRED_FORMAT2(sameText, listingTextAt(folder + "/T.LS"), "");
  const Bytes bytes = bytesOf("new");
  writeAll(opened.fd, bytes);
  putListingInPlace(opened.place, opened.fd);
  EXPECT_PRED_FORMAT2(sameText, listingTextAt(folder + "/T.LS"), "new");
  // Not through a second link, and not where the fallback is refused.
  EXPECT_EQ(failureOf([&] { openAndDropListing("LINKED.LS", folder); }), 75);
  ListingOpening refusing;
  // With the fallback off, a folder that takes no new file means a refusal, even for T.LS, which
  // was written in place above.
  refusing.inPlaceFallback = false;
  EXPECT_EQ(failureOf([&] {
              OpenedListing refused = openListingIn(folder, "T.LS", refusing);
              discardListing(refused.place, refused.fd);
            }),
            75);
  // The flag has to go before dir is destroyed, because the entries of an immutable folder cannot
  // be removed.
  makeImmutable(folder, false);
  EXPECT_PRED_FORMAT2(sameText, listingTextAt(folder + "/T.LS"), "new");
  EXPECT_PRED_FORMAT2(sameText, listingTextAt(folder + "/LINKED.LS"), "linked");
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"LINKED.LS", "OTHER", "T.LS"}));
}

TEST(OpenListing, WithoutNamelessFilesNoTemporaryOutlivesAnyEnd) {
  FuseFolder folder;
  if (!folder.skipReason.empty()) GTEST_SKIP() << folder.skipReason;
  enum class End { Placed, Quietly, Discarded, Killed };
  for (End end : {End::Placed, End::Quietly, End::Discarded, End::Killed}) {
    // Each round starts from the old text, so a listing placed by the round before cannot pass for
    // this one's.
    writeFileBytes(folder.file("T.LS"), bytesOf("old"));
    // The child ends by _exit or by the signal, so its destructors do not run and whatever it left
    // in the folder is there for the parent to see.
    const pid_t child = ::fork();
    if (child == 0) {
      OpenedListing opened = openListingIn(folder.path, "T.LS");
      // The new file has its temporary name while it is written.
      const bool named = namesIn(folder.path).size() == 2;
      writeAll(opened.fd, bytesOf("new"));
      if (end == End::Placed) putListingInPlace(opened.place, opened.fd);
      if (end == End::Quietly) putListingInPlaceQuietly(opened.place, opened.fd);
      if (end == End::Discarded) discardListing(opened.place, opened.fd);
      // Clean-up on SIGTERM must still let the signal end the child, since the parent checks for
      // death by that signal.
      if (end == End::Killed) ::raise(SIGTERM);
      ::_exit(named ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const int number = static_cast<int>(end);
    // For the other ends, status 0 also reports that the folder held two entries during the
    // writing, the old listing and the temporary name.
    if (end == End::Killed)
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << number;
    else
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << number;
    EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{"T.LS"}) << number;
    const bool placed = end == End::Placed || end == End::Quietly;
    EXPECT_PRED_FORMAT2(sameText, listingTextAt(folder.file("T.LS")), placed ? "new" : "old") << number;
  }
}

}  // namespace
