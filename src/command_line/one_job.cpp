#include "command_line/one_job.h"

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

}  // namespace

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

