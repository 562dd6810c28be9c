// The walk of a folder and what its jobs open: what the walk saw is what is opened, at any
// depth, symlinks followed when asked with each loop walked once, and no listing that
// replaces a file of the run.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/collection_run.h"
#include "support/same_text.h"

namespace {

namespace fs = std::filesystem;

// Between the walk and each archive's turn, anyone who can write into the tree may swap
// what the walk found: the jobs open it through the folders the walk went through, never
// through a link, and read only a regular file. The run is held at its first job, a named
// pipe named first, while the tree changes under it.
TEST(CommandLineWalk, WhatTheWalkSawIsWhatIsOpened) {
  TempDir dir;
  const Bytes archive = smallArchive(ArchiveKind::LNX, "T");
  const Bytes secret = smallArchive(ArchiveKind::LNX, "SECRET");
  fs::create_directories(dir.file("d/sub"));
  fs::create_directories(dir.file("elsewhere"));
  writeFileBytes(dir.file("secret.lnx"), secret);
  for (const char* name : {"d/a.lnx", "d/b.lnx", "d/sub/c.lnx", "d/z.lnx"}) writeFileBytes(dir.file(name), archive);
  writeFileBytes(dir.file("elsewhere/c.lnx"), archive);
  ASSERT_EQ(::mkfifo(dir.file("hold.lnx").c_str(), 0600), 0);

  SplitResult run;
  std::thread musdir([&] { run = musdirIn(dir.path, {"-j", "1", "hold.lnx", "d"}); });
  // The pipe opens for writing once the run has gathered its jobs and is at the first.
  const int hold = ::open(dir.file("hold.lnx").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(hold, 0);
  // A file swapped for a link to a private file outside the tree.
  fs::remove(dir.file("d/a.lnx"));
  fs::create_symlink(dir.file("secret.lnx"), dir.file("d/a.lnx"));
  // A file swapped for a fifo, which no one will ever write.
  fs::remove(dir.file("d/b.lnx"));
  ASSERT_EQ(::mkfifo(dir.file("d/b.lnx").c_str(), 0600), 0);
  // A folder swapped for a link to another folder.
  fs::rename(dir.file("d/sub"), dir.file("d/gone"));
  fs::create_symlink(dir.file("elsewhere"), dir.file("d/sub"));
  EXPECT_EQ(::write(hold, archive.data(), archive.size()), static_cast<ssize_t>(archive.size()));
  ::close(hold);
  musdir.join();

  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errors,
            "musdir: d/a.lnx: a symlink now; not followed\n"
            "musdir: d/b.lnx: no longer a regular file; not read\n"
            "musdir: d/sub/c.lnx: a symlink now; not followed\n");
  EXPECT_FALSE(fileExists(dir.file("d/a.LL")));
  EXPECT_FALSE(fileExists(dir.file("d/b.LL")));
  EXPECT_FALSE(fileExists(dir.file("elsewhere/c.LL")));
  EXPECT_TRUE(fileExists(dir.file("d/z.LL")));
  EXPECT_TRUE(fileExists(dir.file("hold.LL")));
}

// A tree deeper than a path can name: every folder is opened through the one above it, so
// that the archive at its bottom is listed beside it.
TEST(CommandLineWalk, ATreeOfAnyDepthIsWalked) {
  TempDir dir;
  constexpr int DEPTH = 2100;  // "d/" a level: past PATH_MAX
  int fd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int k = 0; k < DEPTH; ++k) {
    ASSERT_EQ(::mkdirat(fd, "d", 0700), 0) << k;
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0) << k;
  }
  const Bytes archive = smallArchive(ArchiveKind::LNX, "DEEP");
  const int file = ::openat(fd, "deep.lnx", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::write(file, archive.data(), archive.size()), static_cast<ssize_t>(archive.size()));
  ::close(file);

  const SplitResult listed = musdirIn(dir.path, {"-c", "d"});
  EXPECT_EQ(listed.exitStatus, 0) << listed.errors.substr(0, 300);
  EXPECT_PRED_FORMAT2(sameText, bytesOf(listed.output), *dialogueListing(archive, ArchiveKind::LNX, 'L').listing);
  const SplitResult beside = musdirIn(dir.path, {"d"});
  EXPECT_EQ(beside.exitStatus, 0) << beside.errors.substr(0, 300);
  struct stat status {};
  EXPECT_EQ(::fstatat(fd, "deep.LL", &status, 0), 0) << "the listing beside the archive";
  ::close(fd);
  // Too deep for a removal by paths.
  ASSERT_EQ(std::system(("rm -rf '" + dir.file("d") + "'").c_str()), 0);
}

// -L: the links met in a walk are followed, to files and to folders; a link to a folder
// above it is reported once and that folder walked once. Without -L they are passed over.
TEST(CommandLineWalk, FollowedLinksWalkEachLoopOnce) {
  TempDir dir;
  const Bytes archive = smallArchive(ArchiveKind::LNX, "T");
  fs::create_directories(dir.file("d/a"));
  fs::create_directories(dir.file("outside"));
  writeFileBytes(dir.file("d/a/x.lnx"), archive);
  writeFileBytes(dir.file("outside/y.lnx"), archive);
  writeFileBytes(dir.file("lone.lnx"), archive);
  fs::create_directory_symlink("..", dir.file("d/a/up"));
  fs::create_directory_symlink("../outside", dir.file("d/b"));
  fs::create_symlink("../lone.lnx", dir.file("d/linked.lnx"));

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string errors;
    std::vector<std::string> listings;  // made by the run
    std::vector<std::string> none;      // not made
  };
  const std::vector<Case> cases = {
      {{"-v", "d"}, 0, "d/a/x.lnx -> d/a/x.LL: 2 songs\n", {"d/a/x.LL"}, {"outside/y.LL", "d/linked.LL"}},
      {{"-v", "-L", "d"},
       1,
       "d/a/up: a link back to d, walked once\n"
       "d/a/x.lnx -> d/a/x.LL: 2 songs\n"
       "d/b/y.lnx -> d/b/y.LL: 2 songs\n"
       "d/linked.lnx -> d/linked.LL: 2 songs\n",
       {"d/a/x.LL", "outside/y.LL", "d/linked.LL"},
       {}},
  };
  for (const Case& c : cases) {
    for (const char* listing : {"d/a/x.LL", "outside/y.LL", "d/linked.LL"}) fs::remove(dir.file(listing));
    const SplitResult run = musdirIn(dir.path, c.args);
    EXPECT_EQ(run.exitStatus, c.status) << c.args[1];
    std::string errors = run.errors;
    for (std::size_t at; (at = errors.find("musdir: ")) != std::string::npos;) errors.erase(at, 8);
    EXPECT_EQ(errors, c.errors) << c.args[1];
    for (const std::string& listing : c.listings) EXPECT_TRUE(fileExists(dir.file(listing))) << listing;
    for (const std::string& listing : c.none) EXPECT_FALSE(fileExists(dir.file(listing))) << listing;
  }
}

// No listing replaces a file of the run: an archive named like another's listing, or
// standard output that is the archive read; the file keeps every byte.
TEST(CommandLineWalk, NoListingReplacesAFileOfTheRun) {
  TempDir dir;
  const Bytes first = smallArchive(ArchiveKind::LNX, "FIRST");
  const Bytes second = smallArchive(ArchiveKind::LNX, "SECOND");
  struct Case {
    std::string command;
    std::string errors;
    std::string file;  // keeps its bytes
  };
  const std::vector<Case> cases = {
      {"--kind=lnx y.lnx y.LL",
       "musdir: y.lnx: its listing y.LL is an archive of this run\nmusdir: y.LL: would replace the archive\n",
       "y.LL"},
      {"-c y.lnx >> y.lnx", "musdir: y.lnx: the archive is standard output; not read\n", "y.lnx"},
  };
  for (const Case& c : cases) {
    writeFileBytes(dir.file("y.lnx"), first);
    writeFileBytes(dir.file("y.LL"), second);
    const Bytes before = readFileBytes(dir.file(c.file));
    const ProcessResult run = runProgramIn(dir.path, {}, "/bin/sh", 20000,
                                           {"-c", concat({"exec '", musdirBinary(), "' ", c.command, " 2>errors"})});
    EXPECT_EQ(run.exitStatus, 1) << c.command;
    EXPECT_EQ(textOf(readFileBytes(dir.file("errors"))), c.errors) << c.command;
    EXPECT_PRED_FORMAT2(sameText, readFileBytes(dir.file(c.file)), before) << c.command;
  }
}

}  // namespace
