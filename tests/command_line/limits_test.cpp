// The command line under the limits of the process: memory and open files. Each sweep
// runs the binary under many limits; a run ends with its listings, or with whole lines
// that say what ran out, and never by a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/collection_run.h"
#include "support/sanitized.h"
#include "support/same_text.h"

namespace {

// `musdir ARGS` in dir under the shell's limit `limit` (such as "-v 120000").
ProcessResult musdirUnder(const std::string& dir, const std::string& limit, const std::string& args) {
  return runProgramIn(dir, {}, "/bin/sh", 20000,
                      {"-c", concat({"exec 2>errors; ulimit ", limit, " && exec '", musdirBinary(), "' ", args})});
}

// The listing file of the archive `name` of the folder d.
std::string listingOf(const TempDir& dir, const std::string& name) {
  return dir.file("d/" + name.substr(0, name.size() - 4) + (name.ends_with(".lnx") ? ".LL" : ".AL"));
}

// A folder d of `count` archives, alternately LNX and ARK, and the listing of each as the
// dialogue writes it, in the order of their paths.
struct Collection {
  std::vector<std::string> names;
  std::vector<Bytes> listings;
};

Collection collectionIn(const TempDir& dir, int count) {
  std::filesystem::create_directory(dir.file("d"));
  Collection made;
  const Bytes lnx = smallArchive(ArchiveKind::LNX, "L");
  const Bytes ark = smallArchive(ArchiveKind::ARK, "A");
  const Bytes lnxListing = *dialogueListing(lnx, ArchiveKind::LNX, 'L').listing;
  const Bytes arkListing = *dialogueListing(ark, ArchiveKind::ARK, 'L').listing;
  for (int k = 0; k < count; ++k) {
    const bool isLnx = k % 2 == 0;
    std::string name = std::to_string(100 + k) + (isLnx ? ".lnx" : ".ark");
    writeFileBytes(dir.file("d/" + name), isLnx ? lnx : ark);
    made.names.push_back(std::move(name));
    made.listings.push_back(isLnx ? lnxListing : arkListing);
  }
  return made;
}

Bytes concatenated(const std::vector<Bytes>& listings) {
  Bytes all;
  for (const Bytes& listing : listings) all.insert(all.end(), listing.begin(), listing.end());
  return all;
}

// Every line of text is whole and one of `known`'s.
void expectOnlyLines(const std::string& text, const std::function<bool(const std::string&)>& known,
                     const std::string& context) {
  std::size_t from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    const std::string line = text.substr(from, end - from);
    EXPECT_TRUE(known(line)) << context << ": " << line;
  }
  EXPECT_EQ(from, text.size()) << context << ": whole lines only";
}

// Where memory runs out under way, among jobs on threads (a thread's stack takes 8 MiB of
// the limit, so each 8 MiB of the sweep meets the point where one job's memory runs out),
// the job that meets it fails with 14 and the others are listed; the process never aborts.
TEST(CommandLineLimits, MemoryRunningOutInAJobEndsThatArchiveOnly) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizers' shadow memory does not fit under a memory limit";
  TempDir dir;
  const Collection collection = collectionIn(dir, 48);
  const Bytes all = concatenated(collection.listings);
  int started = 0;
  for (int kib = 112000; kib <= 144000; kib += 400) {
    const std::string context = std::to_string(kib) + " KiB";
    const ProcessResult run = musdirUnder(dir.path, "-v " + std::to_string(kib), "-j 16 -c --no-filename d");
    const std::string errors = textOf(readFileBytes(dir.file("errors")));
    if (run.exitStatus == 127 && errors.rfind("musdir: ", 0) != 0) continue;  // not even loaded
    ++started;
    ASSERT_EQ(run.signal, 0) << context << "\n" << errors;
    ASSERT_TRUE(run.exitStatus == 0 || run.exitStatus == 1) << context << ": " << run.exitStatus << "\n" << errors;
    expectOnlyLines(
        errors,
        [](const std::string& line) {
          return line == "musdir: out of memory" || line.ends_with(": Error 14: out of memory") ||
                 line.ends_with(": Error 07: not enough memory for the catalogue");
        },
        context);
    if (run.exitStatus == 0) {
      EXPECT_PRED_FORMAT2(sameText, bytesOf(run.output), all) << context;
    }
  }
  EXPECT_GT(started, 0);
}

// Under any limit of open files that leaves room for one job, every archive and every
// folder of loose songs is listed, whatever the number of jobs asked for, into listing
// files and onto standard output alike: the jobs fit what the limit allows.
TEST(CommandLineLimits, EveryArchiveIsListedUnderAnyLimitOfOpenFiles) {
  // The runs get only their standard descriptors, whatever this process was given, so
  // that each limit leaves them what it says.
  for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  TempDir dir;
  const Collection collection = collectionIn(dir, 24);
  std::filesystem::create_directory(dir.file("d/s"));
  writeFileBytes(dir.file("d/s/TUNE.MUS"), songData({"LOOSE", "SONG"}, 400));
  writeFileBytes(dir.file("d/s/TUNE.STR"), songData({"RIGHT"}, 100));
  const SplitResult yardstick = musdirIn(dir.path, {"-j", "1", "-c", "d"});
  ASSERT_EQ(yardstick.exitStatus, 0) << yardstick.errors;
  ASSERT_EQ(musdirIn(dir.path, {"-j", "1", "d"}).exitStatus, 0);
  const Bytes folderListing = readFileBytes(dir.file("d/s/s.FL"));
  for (const int files : {8, 9, 10, 12, 16, 24, 64})
    for (const int jobs : {1, 16, 64})
      for (const bool toStdout : {true, false}) {
        const std::string context =
            concat({"ulimit -n ", std::to_string(files), ", -j ", std::to_string(jobs), toStdout ? " -c" : ""});
        for (const std::string& name : collection.names) std::filesystem::remove(listingOf(dir, name));
        std::filesystem::remove(dir.file("d/s/s.FL"));
        const ProcessResult run = musdirUnder(dir.path, "-n " + std::to_string(files),
                                              concat({"-j ", std::to_string(jobs), toStdout ? " -c" : "", " d"}));
        const std::string errors = textOf(readFileBytes(dir.file("errors")));
        EXPECT_EQ(run.exitStatus, 0) << context << "\n" << errors;
        EXPECT_PRED_FORMAT2(sameText, errors, "") << context;
        if (toStdout) {
          EXPECT_PRED_FORMAT2(sameText, run.output, yardstick.output) << context;
          continue;
        }
        for (std::size_t k = 0; k < collection.names.size(); ++k) {
          const std::string& name = collection.names[k];
          EXPECT_PRED_FORMAT2(sameText, readFileBytes(listingOf(dir, name)), collection.listings[k])
              << context << ": " << name;
        }
        EXPECT_PRED_FORMAT2(sameText, readFileBytes(dir.file("d/s/s.FL")), folderListing) << context;
      }
}

// A listing for standard output waits in a memory file, which the limit of a file's size
// holds too: into a pipe, the failure says so rather than blame a disk.
TEST(CommandLineLimits, AListingPastTheLimitOfAFileSizeSaysSo) {
  TempDir dir;
  std::vector<ArchiveFile> files;
  for (int k = 0; k < 400; ++k)
    files.push_back(fileOf("SONG" + std::to_string(k) + ".MUS", songData({"A SONG"}, 200)));
  writeFileBytes(dir.file("big.lnx"), lnxArchive(files));
  const ProcessResult run = musdirUnder(dir.path, "-f 100", "-c big.lnx | cat >/dev/null");
  EXPECT_EQ(textOf(readFileBytes(dir.file("errors"))),
            "musdir: big.lnx: Error 57: the listing, held in memory until its turn, reached the limit of a file's "
            "size (ulimit -f)\n");
}

}  // namespace

namespace {

// A folder d of 20 folders of `each` small archives.
void foldersOfArchivesIn(const TempDir& dir, int each) {
  const Bytes lnx = smallArchive(ArchiveKind::LNX, "L");
  for (int f = 0; f < 20; ++f) {
    const std::string folder = dir.file("d/" + std::to_string(f));
    std::filesystem::create_directories(folder);
    for (int k = 0; k < each; ++k) writeFileBytes(folder + "/" + std::to_string(k) + ".lnx", lnx);
  }
}

// The peak resident memory, in KiB, of `musdir -s -j 4 d` in dir; -1 when it failed. The
// figure reads no lower than this process's own at the start, which is the same for
// every run.
long peakKibOfShortRun(const TempDir& dir) {
  BackgroundRun run;
  run.args = {"-s", "-j", "4", dir.file("d")};
  const pid_t pid = startMusdir(run);
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

}  // namespace

// What a job takes it gives back: ten times the archives cost the run the room of their
// jobs' names and no more. A note of each listing put in place, taken on a worker's heap
// after that job's buffers, once kept the heap from giving them back, and a run grew by
// about 10 KiB an archive.
TEST(CommandLineLimits, TheMemoryOfARunDoesNotGrowByTheArchive) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizers' allocator keeps freed memory aside";
  TempDir few;
  TempDir many;
  foldersOfArchivesIn(few, 20);
  foldersOfArchivesIn(many, 200);
  const long fewKib = peakKibOfShortRun(few);
  const long manyKib = peakKibOfShortRun(many);
  ASSERT_GT(fewKib, 0);
  ASSERT_GT(manyKib, 0);
  EXPECT_LT(manyKib - fewKib, 12 * 1024) << "400 archives: " << fewKib << " KiB; 4,000: " << manyKib << " KiB";
}
