#include "command_line/jobs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <new>
#include <system_error>
#include <unistd.h>
#include <variant>

#include "archive/block_stream.h"
#include "base/ends.h"
#include "catalogue/loose_songs.h"
#include "command_line/messages.h"
#include "catalogue/one_archive.h"
#include "listing/writer.h"
#include "platform/files.h"
#include "platform/folder_files.h"
#include "platform/folder_walk.h"
#include "platform/host.h"
#include "platform/io.h"

namespace {

Outcome failedWith(std::string message) {
  Outcome outcome;
  outcome.failed = true;
  outcome.message = std::move(message);
  return outcome;
}

// The text behind "musdir: PATH: " for the end of a job that did not run to its end.
std::string endMessage(const RunEnd& end) {
  if (const auto* failure = std::get_if<RunFailure>(&end)) {
    if (failure->number == INTERNAL_FAILURE) return "internal error";
    // A refusal of the system is told in the system's words, what was found in its own.
    if (failure->detail.systemError != 0) return std::strerror(failure->detail.systemError);
    if (failure->detail.text[0] != '\0') return numberedFailureText(failure->number, failure->detail.text);
    return numberedFailureText(failure->number);
  }
  if (const auto* stop = std::get_if<RunStop>(&end))
    return stop->message == NO_LEAD_IN_TEXT ? "not an LNX archive (no lead-in)" : stop->message;
  return "internal error";  // a break or the input's end belong to the dialogue
}

// What a job needs of the others and of the run's record of listings put in place.
struct JobContext {
  const std::vector<ArchiveJob>& jobs;
  std::size_t index;
  PlacedListings& placed;
};

// A job's failure: its line, and the file it names when that is the listing's rather than
// the job's own path. A listing's name that holds another job's listing (a folder that
// ignores case) is told as the clashes found before the jobs start are.
Outcome failedAtEnd(const RunEnd& end, const ArchiveJob& job, const JobContext& context) {
  const auto* failure = std::get_if<RunFailure>(&end);
  if (failure && failure->detail.placedBy < context.jobs.size())
    return failedWith("its listing " + quoted(listingPathOf(job)) + " is already the listing of " +
                      quoted(context.jobs[failure->detail.placedBy].path) + " (use -c to have both)");
  Outcome outcome = failedWith(endMessage(end));
  if (failure && failure->detail.systemError != 0 && failure->detail.file == FailureFile::Listing && !job.toStdout)
    outcome.failedPath = listingPathOf(job);
  return outcome;
}

// With -o, the folders below the output folder that the listing goes into: nothing, or
// why the job fails, naming the folder.
std::optional<Outcome> makeListingFolders(const ArchiveJob& job, const CommandLine& line) {
  if (job.toStdout || job.below.empty()) return std::nullopt;
  std::string refused;
  const int err = makeFoldersBelow(line.outputDir, job.below, refused);
  if (err == 0) return std::nullopt;
  Outcome outcome = failedWith(std::strerror(err));
  outcome.failedPath = refused;
  return outcome;
}

// Why a listing for standard output failed when its memory file reached the limit of a
// file's size.
constexpr const char* MEMORY_FILE_LIMIT =
    "the listing, held in memory until its turn, reached the limit of a file's size (ulimit -f)";

// The folder the walk found a job's file in, opened as the walk reached it, part by part
// below the folder named: -1 with errno set.
int openWalkedFolder(const ArchiveJob& job, const std::string& below, const CommandLine& line) {
  return openFolderBelow(job.top, below, line.followLinks);
}

// Opens the file the walk found for a job, in its folder as the walk saw it, never
// through a link that took a name since, and only a regular file; the folder into
// folderFd as well when a listing is to be made beside the archive. -1 with errno set.
int openWalkedArchive(const ArchiveJob& job, const CommandLine& line, int& folderFd) {
  const std::size_t slash = job.walked.rfind('/');
  const std::string name = slash == std::string::npos ? job.walked : job.walked.substr(slash + 1);
  folderFd = openWalkedFolder(job, slash == std::string::npos ? "" : job.walked.substr(0, slash), line);
  if (folderFd < 0) return -1;
  const int fd = openFileIn(folderFd, name, line.followLinks);
  const int err = errno;
  // The folder is held only for a listing to be made beside the archive.
  if (fd < 0 || job.toStdout || line.outputDirGiven) {
    closeQuietly(folderFd);
    folderFd = -1;
  }
  errno = err;
  return fd;
}

// Why an opened archive is not catalogued: no file to read, or one that its listing
// would reach. Nothing when it is to be catalogued.
std::optional<std::string> refusalOfOpened(const ArchiveJob& job, int fd) {
  // A folder opens for reading too, and would only fail at its first read, in other
  // words; it is refused here as the system refuses to read one.
  FileIdentity archive;
  int err = identityOfOpen(fd, archive);
  if (err == 0 && archive.folder) err = EISDIR;
  if (err != 0) return std::strerror(err);
  FileIdentity listing;
  FileIdentity output;
  // The listing's path may reach the archive itself (an archive named like a listing,
  // through a link or with --kind): it would be replaced by its own listing.
  if (!job.toStdout && identityOfEntry(job.folder, job.entry, listing) == 0 && sameFile(archive, listing))
    return "would replace the archive";
  // Standard output that is the archive's own file would have the listing written into
  // what is read (`musdir -c x.lnx >> x.lnx`), as `cat` refuses.
  if (job.toStdout && identityOfOpen(STDOUT_FILENO, output) == 0 && sameFile(archive, output))
    return "the archive is standard output; not read";
  return std::nullopt;
}

// Opens the job's archive into fd (standard input for "-") and, for one the walk found,
// its folder into folderFd: nothing, or why the archive is not catalogued, with nothing
// left open.
std::optional<std::string> openArchiveOf(const ArchiveJob& job, const CommandLine& line, int& fd, int& folderFd) {
  fd = STDIN_FILENO;
  if (job.standardInput) return std::nullopt;
  if (!job.top.empty()) {
    fd = openWalkedArchive(job, line, folderFd);
    if (fd < 0) return refusalWords(errno);
  } else {
    // Named on the command line: read only, never created; blocking, so that a named pipe
    // is read as a pipe.
    fd = openAtRetrying(AT_FDCWD, job.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::strerror(errno);
  }
  std::optional<std::string> refusal = refusalOfOpened(job, fd);
  if (refusal) {
    closeQuietly(fd);
    closeQuietly(folderFd);
    folderFd = -1;
  }
  return refusal;
}

// The listing the job writes. Into a file, a new one in the listing's folder, which takes
// the listing's name only at its end. For standard output, a memory file: the jobs end in
// any order, but the listings must come out whole and in the order of the archives, so
// each waits in memory until the report copies it out at its turn, and no job waits for
// the reader of standard output meanwhile. The listing writes through a second descriptor,
// which its end closes as it closes any listing's; memoryFile keeps the first, to be read.
ListingFile openListingOf(const ArchiveJob& job, const CommandLine& line, int archiveFd, int folderFd,
                          int& memoryFile, const JobContext& context) {
  if (!job.toStdout) {
    // Never written in place: a folder that takes no new file fails the archive. Never
    // put onto another job's listing either.
    const ListingOpening how{.archiveFd = archiveFd,
                             .inPlaceFallback = false,
                             .placed = &context.placed,
                             .owner = context.index};
    // Beside the archive: in the folder the archive was opened in, not by its path again.
    if (folderFd >= 0 && !line.outputDirGiven) return listingOn(openListingIn(folderFd, job.entry, how));
    return listingOn(openListingIn(job.folder, job.entry, how));
  }
  memoryFile = openMemoryFile("listing");
  if (memoryFile < 0) raiseFailure(Failure::CANNOT_CREATE);
  const int written = duplicateDescriptor(memoryFile);
  if (written < 0) raiseFailure(Failure::CANNOT_CREATE);
  return listingOn(OpenedListing{.fd = written, .place = {}});
}

// What the command line asks of the catalogue for a job: the layout and the style of its
// options, no count-down, and an entry that is no song of any length.
CatalogueRequest requestOf(const ArchiveJob& job, const CommandLine& line) {
  return CatalogueRequest{.kind = job.kind,
                          .layout = line.format,
                          .style = styleOf(line),
                          .dosEntryLimit = false,
                          .countdown = nullptr,
                          .path = std::span(reinterpret_cast<const Byte*>(job.path.data()), job.path.size())};
}

// Catalogues a folder's loose songs into their listing, as runJob an archive.
Outcome runSongFolderJob(const ArchiveJob& job, const CommandLine& line, const JobContext& context) {
  if (std::optional<Outcome> refused = makeListingFolders(job, line)) return std::move(*refused);
  // The folder stays open for the whole job, so that its songs are the ones of the folder
  // the walk listed, whatever its path names meanwhile.
  SongFolder folder;
  folder.path = job.path;
  folder.fd = job.top.empty() ? openFolder(job.path) : openWalkedFolder(job, job.walked, line);
  if (folder.fd < 0) return failedWith(refusalWords(errno));
  Outcome outcome;
  ListingFile listing;
  int memoryFile = -1;
  const RunEnd end = catchRunEnd([&] {
    listing = openListingOf(job, line, -1, folder.fd, memoryFile, context);
    outcome.songs = catalogueSongFolder(folder, job.names, listing, requestOf(job, line));
  });
  closeSongFolder(folder);
  if (!std::holds_alternative<RunDone>(end)) {
    abandonListing(listing);
    closeQuietly(memoryFile);
    if (folder.openErr != 0 || folder.failing != SIZE_MAX) {
      outcome = failedWith(folder.openErr != 0 ? refusalWords(folder.openErr) : endMessage(end));
      outcome.failedPath = failingPath(folder);
      return outcome;
    }
    return failedAtEnd(end, job, context);
  }
  outcome.memoryFile = memoryFile;
  for (const std::size_t k : folder.cutShort)
    outcome.warnings.push_back({.path = pathIn(folder.path, folder.songs[k].file),
                                .text = "its text was not looked for past its first " +
                                        counted(static_cast<long long>(looseSongLimit())) + " bytes"});
  return outcome;
}

// Catalogues one job's archive into its listing. A failure leaves no listing, and for
// standard output no memory file either.
Outcome runJob(const ArchiveJob& job, const CommandLine& line, const JobContext& context) {
  if (!job.failure.empty()) return failedWith(job.failure);
  if (job.kind == ArchiveKind::FOLDER) return runSongFolderJob(job, line, context);
  if (std::optional<Outcome> refused = makeListingFolders(job, line)) return std::move(*refused);
  int fd = -1;
  int folderFd = -1;
  if (std::optional<std::string> refusal = openArchiveOf(job, line, fd, folderFd))
    return failedWith(std::move(*refusal));
  Outcome outcome;
  BlockStream stream = openBlockStream(fd);
  ListingFile listing;
  int memoryFile = -1;
  std::vector<std::string> warnings;  // what a disk image found amiss without ending it
  const RunEnd end = catchRunEnd([&] {
    listing = openListingOf(job, line, fd, folderFd, memoryFile, context);
    closeQuietly(folderFd);  // the listing holds a descriptor of its own
    folderFd = -1;
    CatalogueRequest request = requestOf(job, line);
    request.warnings = &warnings;
    outcome.songs = catalogueArchive(stream, listing, request);
  });
  closeQuietly(folderFd);
  closeBlockStream(stream);
  if (!std::holds_alternative<RunDone>(end)) {
    abandonListing(listing);
    const bool heldToTheLimit = memoryFile >= 0 && atFileSizeLimit(regularFileSize(memoryFile).value_or(0));
    closeQuietly(memoryFile);
    // A listing for standard output waits in a memory file, which the limit of a file's
    // size holds too: no disk failed, whatever standard output is.
    if (heldToTheLimit) {
      const std::string numbered = numberedFailureText(numberOf(Failure::DISK_FAULT));
      return failedWith(numbered.substr(0, numbered.find(": ") + 2) + MEMORY_FILE_LIMIT);
    }
    return failedAtEnd(end, job, context);
  }
  outcome.memoryFile = memoryFile;
  for (std::string& warning : warnings) outcome.warnings.push_back({.path = job.path, .text = std::move(warning)});
  return outcome;
}

// The next job for a worker, or nothing when none is left or the jobs stop.
std::optional<std::size_t> takeJob(JobsInOrder& board) {
  std::unique_lock<std::mutex> hold(board.lock);
  const auto none = [&board] { return board.stopping || board.nextJob >= board.outcomes.size(); };
  // The bound: a worker that would run too far ahead waits until the report takes the
  // next outcome in order (or the jobs stop).
  board.reportMoved.wait(hold, [&] { return none() || board.nextJob - board.nextReported < board.ahead; });
  if (none()) return std::nullopt;
  return board.nextJob++;
}

// Only the report waits on `posted`, so one wake is enough.
void postOutcome(JobsInOrder& board, std::size_t job, Outcome&& outcome) {
  const std::lock_guard<std::mutex> hold(board.lock);
  board.outcomes[job] = std::move(outcome);
  board.posted.notify_one();
}

// The last worker's end tells a report that waits for an outcome that no job will post
// (the jobs stopped) to give up waiting.
void workerEnded(JobsInOrder& board) {
  const std::lock_guard<std::mutex> hold(board.lock);
  --board.workersLeft;
  board.posted.notify_one();
}

void work(JobsInOrder& board, const std::vector<ArchiveJob>& jobs, const CommandLine& line) {
  while (const std::optional<std::size_t> job = takeJob(board)) {
    Outcome outcome;
    try {
      outcome = runJob(jobs[*job], line, JobContext{.jobs = jobs, .index = *job, .placed = board.placed});
    } catch (const std::bad_alloc&) {
      // Memory ran out outside the catalogue's own call (which reports it as 14 itself),
      // in the job's strings, and is still short here: the outcome says so by a flag, with
      // nothing to lay out, and the job fails alone.
      outcome = Outcome{};
      outcome.failed = true;
      outcome.outOfMemory = true;
    }
    postOutcome(board, *job, std::move(outcome));
  }
  workerEnded(board);
}

}  // namespace

std::string numberedFailureText(int number, std::string_view found) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%02d", number);
  return "Error " + std::string(digits) + ": " + std::string(found.empty() ? failureMeaning(number) : found);
}

namespace {

constexpr char NO_MEMORY_DIGITS[] = {'0' + numberOf(Failure::NO_MEMORY) / 10,
                                     '0' + numberOf(Failure::NO_MEMORY) % 10};
constexpr std::string_view NO_MEMORY_MEANING = failureMeaning(numberOf(Failure::NO_MEMORY));

// "Error 14: " and its meaning, put together once, before main.
struct NoMemoryText {
  char text[16 + NO_MEMORY_MEANING.size()]{};
  std::size_t size = 0;
  constexpr NoMemoryText() {
    for (const char c : std::string_view("Error ")) text[size++] = c;
    for (const char c : NO_MEMORY_DIGITS) text[size++] = c;
    for (const char c : std::string_view(": ")) text[size++] = c;
    for (const char c : NO_MEMORY_MEANING) text[size++] = c;
  }
};
constexpr NoMemoryText NO_MEMORY_LAID_OUT{};

}  // namespace

const std::string_view NO_MEMORY_TEXT{NO_MEMORY_LAID_OUT.text, NO_MEMORY_LAID_OUT.size};

void prepareJobs(JobsInOrder& board, std::size_t count, std::size_t ahead) {
  board.outcomes.resize(count);
  board.ahead = ahead;
}

std::optional<Outcome> takeNextOutcome(JobsInOrder& board) {
  const std::lock_guard<std::mutex> hold(board.lock);
  if (board.nextReported >= board.outcomes.size() || !board.outcomes[board.nextReported]) return std::nullopt;
  // Each outcome taken frees one place under the bound: one held-back worker may go on.
  std::optional<Outcome> outcome = std::move(board.outcomes[board.nextReported]);
  board.outcomes[board.nextReported].reset();
  ++board.nextReported;
  board.reportMoved.notify_one();
  return outcome;
}

bool waitForNextOutcome(JobsInOrder& board, std::chrono::milliseconds tick) {
  std::unique_lock<std::mutex> hold(board.lock);
  if (board.nextReported >= board.outcomes.size() || board.outcomes[board.nextReported]) return true;
  if (board.workersLeft == 0) return false;  // stopped: the rest was never started
  board.posted.wait_for(hold, tick);
  return true;
}

void stopJobs(JobsInOrder& board) {
  const std::lock_guard<std::mutex> hold(board.lock);
  board.stopping = true;
  board.reportMoved.notify_all();
}

std::vector<std::thread> startWorkers(JobsInOrder& board, const std::vector<ArchiveJob>& jobs,
                                      const CommandLine& line, std::size_t count) {
  // Room for every thread first: a failed allocation then ends the run before any thread
  // is started, and never leaves a started one unjoined.
  std::vector<std::thread> workers;
  workers.reserve(count);
  {
    // The workers wait for this lock before they take their first job, so that
    // workersLeft counts every one of them before any can end.
    const std::lock_guard<std::mutex> hold(board.lock);
    for (std::size_t k = 0; k < count; ++k) {
      try {
        workers.emplace_back(work, std::ref(board), std::cref(jobs), std::cref(line));
        ++board.workersLeft;
      } catch (const std::system_error&) {
        break;  // as many jobs as the system gives
      } catch (const std::bad_alloc&) {
        break;  // the memory for a thread's state: as for a thread the system refuses
      }
    }
    if (workers.empty()) {
      board.ahead = SIZE_MAX;
      ++board.workersLeft;
    }
  }
  if (workers.empty()) work(board, jobs, line);
  return workers;
}

void endWorkers(JobsInOrder& board, std::vector<std::thread>& workers) {
  for (std::thread& worker : workers) worker.join();
  const std::lock_guard<std::mutex> hold(board.lock);
  for (std::optional<Outcome>& outcome : board.outcomes)
    if (outcome) closeQuietly(outcome->memoryFile);
}
