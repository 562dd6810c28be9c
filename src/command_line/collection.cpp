#include "command_line/collection.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <variant>
#include <vector>

#include "archive/block_stream.h"
#include "base/ends.h"
#include "catalogue/loose_songs.h"
#include "catalogue/one_archive.h"
#include "listing/writer.h"
#include "platform/files.h"
#include "platform/folder_files.h"
#include "platform/folder_walk.h"
#include "platform/signals.h"

namespace {

// One archive of the run, as the paths give it.
struct Archive {
  std::string path;  // as the command line names it, for the messages
  bool standardInput = false;
  ArchiveKind kind = ArchiveKind::LNX;
  // Where the listing goes: a file `entry` in `folder`, or standard output when toStdout.
  bool toStdout = false;
  std::string folder;
  std::string entry;
  std::string failure;  // why it fails before it is opened, when it does
  // A folder of loose songs rather than an archive: `path` is the folder, and `names` its
  // regular files as the walk found them.
  bool songFolder = false;
  std::vector<std::string> names;
};

// What became of one archive.
struct Outcome {
  bool failed = false;
  std::string message;  // for a failure: the text after "musdir: PATH: "
  int songs = 0;
  int listingFd = -1;  // a listing for standard output, kept until its turn
  std::string failedPath;             // the file a failure names, when it is not the job's own path
  std::vector<std::string> warnings;  // "PATH: warning: ...", for a listing written all the same
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

// The kind a name's extension gives: ".lnx" or ".ark" in any case.
std::optional<ArchiveKind> kindOfName(std::string_view name) {
  if (name.size() < 4 || name[name.size() - 4] != '.') return std::nullopt;
  std::string extension;
  for (char c : name.substr(name.size() - 3)) extension.push_back(lower(c));
  if (extension == "lnx") return ArchiveKind::LNX;
  if (extension == "ark") return ArchiveKind::ARK;
  return std::nullopt;
}

std::string_view fileNameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string folderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// The listing's name, as the dialogue names it from a DOS name: the archive's name without
// its last extension, a dot, the kind's letter and the format's.
std::string listingNameOf(std::string_view archiveName, ArchiveKind kind, ListingFormat format) {
  const std::size_t dot = archiveName.rfind('.');
  std::string name(dot == std::string_view::npos ? archiveName : archiveName.substr(0, dot));
  name.push_back('.');
  name.push_back(kind == ArchiveKind::LNX ? 'L' : 'A');
  name.push_back(format == ListingFormat::Long ? 'L' : 'S');
  return name;
}

std::string listingPathOf(const Archive& archive) {
  if (archive.folder == "." && (archive.songFolder || archive.path.find('/') == std::string::npos))
    return archive.entry;
  return pathIn(archive.folder, archive.entry);
}

// 5,112: a count with its thousands marked.
std::string counted(long long n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3 && digits[at - 4] != '-'; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string plural(long long n, std::string_view one, std::string_view many) {
  return counted(n) + " " + std::string(n == 1 ? one : many);
}

// ---- Gathering the archives --------------------------------------------------------

Archive archiveAt(const std::string& path, ArchiveKind kind, const CommandLine& line) {
  Archive archive;
  archive.path = path;
  archive.kind = kind;
  archive.toStdout = line.toStdout;
  archive.folder = line.outputDir.empty() ? folderOf(path) : line.outputDir;
  archive.entry = listingNameOf(fileNameOf(path), kind, line.format);
  return archive;
}

// A folder's loose songs: the listing goes inside the folder (or into the output folder),
// named after the folder with the letter F, as an archive's listing is named after it.
Archive songFolderAt(const std::string& folder, std::vector<std::string> names, const CommandLine& line) {
  Archive job;
  job.path = folder;
  job.songFolder = true;
  job.names = std::move(names);
  job.toStdout = line.toStdout;
  job.folder = line.outputDir.empty() ? folder : line.outputDir;
  job.entry = folderOwnName(folder) + ".F" + (line.format == ListingFormat::Long ? "L" : "S");
  return job;
}

Archive failedAt(const std::string& path, std::string failure) {
  Archive archive;
  archive.path = path;
  archive.failure = std::move(failure);
  return archive;
}

// The archives of one path of the command line, in the order they are taken.
void gather(const std::string& path, const CommandLine& line, std::vector<Archive>& archives) {
  if (path == "-") {
    Archive archive;
    archive.path = path;
    archive.standardInput = true;
    archive.kind = *line.kind;
    archive.toStdout = true;
    archives.push_back(std::move(archive));
    return;
  }
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) {
    archives.push_back(failedAt(path, std::strerror(errno)));
    return;
  }
  if (!S_ISDIR(status.st_mode)) {
    const std::optional<ArchiveKind> kind = kindOfName(fileNameOf(path));
    if (!kind && !line.kind)
      archives.push_back(failedAt(path, "unknown kind (use --kind)"));
    else
      archives.push_back(archiveAt(path, kind ? *kind : *line.kind, line));
    return;
  }
  std::vector<FolderItem> items = walkFolder(path);
  // Each job stands at the place of its path in byte order; a folder of loose songs at
  // the place of its path and a slash, before everything in it.
  std::vector<std::pair<std::string, Archive>> placed;
  std::map<std::string, std::vector<std::string>> folders;  // the regular files of each folder
  std::map<std::string, bool> holdsSongs;
  for (const FolderItem& item : items) {
    if (item.err != 0) {
      placed.emplace_back(item.path, failedAt(item.path, std::strerror(item.err)));
      continue;
    }
    const std::string name(fileNameOf(item.path));
    const std::string folder = folderOf(item.path);
    folders[folder].push_back(name);
    if (isLooseSongName(name)) holdsSongs[folder] = true;
    if (const std::optional<ArchiveKind> kind = kindOfName(name))
      placed.emplace_back(item.path, archiveAt(item.path, *kind, line));
  }
  for (auto& [folder, names] : folders)
    if (holdsSongs.contains(folder))
      placed.emplace_back(pathIn(folder, ""), songFolderAt(folder, std::move(names), line));
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [key, archive] : placed) archives.push_back(std::move(archive));
}

// Two archives that would give one listing path: the later one fails. A listing path is
// its folder (as the file system knows it) and its name there.
void refuseClashes(std::vector<Archive>& archives) {
  std::map<std::string, std::pair<dev_t, ino_t>> folders;
  std::map<std::tuple<dev_t, ino_t, std::string>, std::size_t> listings;
  for (std::size_t i = 0; i < archives.size(); ++i) {
    Archive& archive = archives[i];
    if (!archive.failure.empty() || archive.toStdout) continue;
    auto folder = folders.find(archive.folder);
    if (folder == folders.end()) {
      struct stat status {};
      if (::stat(archive.folder.c_str(), &status) != 0) continue;  // the job reports it
      folder = folders.emplace(archive.folder, std::make_pair(status.st_dev, status.st_ino)).first;
    }
    const auto [at, added] =
        listings.emplace(std::make_tuple(folder->second.first, folder->second.second, archive.entry), i);
    if (!added) archive.failure = "would replace the listing of " + archives[at->second].path;
  }
}

// ---- One archive ---------------------------------------------------------------------

// A name as messages show it: as it is, unless it holds a control character (a newline,
// an escape), which could move the cursor or split the line; then quoted as a shell reads
// it back and as coreutils quotes file names, 'bad'$'\n''name.lnx'.
std::string quoted(std::string_view name) {
  const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
  if (std::none_of(name.begin(), name.end(), control)) return std::string(name);
  std::string out;
  bool open = false;  // within '...', or else within $'...'
  bool started = false;
  for (const char c : name) {
    const bool wantOpen = !control(c);
    if (!started || wantOpen != open) {
      if (started) out += '\'';
      out += wantOpen ? "'" : "$'";
      open = wantOpen;
      started = true;
    }
    if (!control(c)) {
      if (c == '\'')
        out += "'\\''";
      else
        out += c;
      continue;
    }
    static constexpr char NAMED[] = "abtnvfr";  // \a to \r, the bytes 7 to 13
    const auto b = static_cast<unsigned char>(c);
    if (b >= 7 && b <= 13) {
      out += '\\';
      out += NAMED[b - 7];
    } else {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", b);
      out += octal;
    }
  }
  out += '\'';
  return out;
}

std::string endMessage(const RunEnd& end) {
  if (const auto* failure = std::get_if<RunFailure>(&end)) {
    if (failure->number == INTERNAL_FAILURE) return "internal error";
    char number[8];
    std::snprintf(number, sizeof number, "%02d", failure->number);
    return "Error " + std::string(number) + ": " + std::string(failureMeaning(failure->number));
  }
  if (std::holds_alternative<RunStop>(end)) return "not an LNX archive (no lead-in)";
  return "internal error";  // a break or the input's end belong to the dialogue
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens the listing for standard output (a memory file, of which `kept` is read back at
// the report's turn) or in its place.
ListingFile openJobListing(const Archive& archive, int archiveFd, int& kept) {
  if (archive.toStdout) {
    kept = ::memfd_create("listing", MFD_CLOEXEC);
    if (kept < 0) raiseFailure(Failure::CANNOT_CREATE);
    const int written = ::dup(kept);
    if (written < 0) raiseFailure(Failure::CANNOT_CREATE);
    return listingOn(OpenedListing{written, {}});
  }
  // Never written in place: a folder that takes no new file fails the archive.
  return listingOn(openListingIn(archive.folder, archive.entry, ListingOpening{archiveFd, false}));
}

std::string withThousands(std::uint64_t n) { return counted(static_cast<long long>(n)); }

Outcome catalogueSongFolderJob(const Archive& job, const CommandLine& line) {
  Outcome outcome;
  SongFolder folder;
  folder.path = job.path;
  folder.fd = openFolder(job.path);
  if (folder.fd < 0) {
    outcome.failed = true;
    outcome.message = std::strerror(errno);
    return outcome;
  }
  ListingFile listing;
  int kept = -1;
  const RunEnd end = catchRunEnd([&] {
    listing = openJobListing(job, -1, kept);
    listing.utf8 = line.utf8;
    outcome.songs =
        catalogueSongFolder(folder, job.names, listing, CatalogueRequest{job.kind, line.format, false, nullptr});
  });
  closeSongFolder(folder);
  if (!std::holds_alternative<RunDone>(end)) {
    abandonListing(listing);
    if (kept >= 0) ::close(kept);
    outcome.failed = true;
    outcome.failedPath = failingPath(folder);
    outcome.message = folder.openErr != 0 ? std::strerror(folder.openErr) : endMessage(end);
    return outcome;
  }
  outcome.listingFd = kept;
  for (const std::size_t k : folder.cutShort)
    outcome.warnings.push_back(quoted(pathIn(folder.path, folder.songs[k].file)) +
                               ": warning: its text was not looked for past its first " +
                               withThousands(looseSongLimit()) + " bytes");
  return outcome;
}

Outcome catalogueOne(const Archive& archive, const CommandLine& line) {
  if (archive.songFolder && archive.failure.empty()) return catalogueSongFolderJob(archive, line);
  Outcome outcome;
  const auto fail = [&outcome](std::string message) {
    outcome.failed = true;
    outcome.message = std::move(message);
    return outcome;
  };
  if (!archive.failure.empty()) return fail(archive.failure);
  int fd = STDIN_FILENO;
  if (!archive.standardInput) {
    // Read only, never created; blocking, so that a named pipe is read as a pipe.
    do fd = ::open(archive.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat status {};
    const int err = ::fstat(fd, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
    if (err != 0) {
      ::close(fd);
      return fail(std::strerror(err));
    }
    struct stat listingStatus;
    if (!archive.toStdout && ::stat(pathIn(archive.folder, archive.entry).c_str(), &listingStatus) == 0 &&
        sameFile(status, listingStatus)) {
      ::close(fd);
      return fail("would replace the archive");
    }
  }
  BlockStream stream = openBlockStream(fd);
  ListingFile listing;
  int kept = -1;  // the listing for standard output, read back at its turn
  const RunEnd end = catchRunEnd([&] {
    listing = openJobListing(archive, fd, kept);
    listing.utf8 = line.utf8;
    outcome.songs = catalogueArchive(stream, listing, CatalogueRequest{archive.kind, line.format, false, nullptr});
  });
  closeBlockStream(stream);
  if (!std::holds_alternative<RunDone>(end)) {
    abandonListing(listing);
    if (kept >= 0) ::close(kept);
    return fail(endMessage(end));
  }
  outcome.listingFd = kept;
  return outcome;
}

// ---- Reporting ---------------------------------------------------------------------

void writeAllTo(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

// Copies a listing kept for standard output there; false with errno set when the output
// refuses it.
bool copyToStdout(int fd) {
  char buffer[64 * 1024];
  off_t at = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    at += got;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(STDOUT_FILENO, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        if (put == 0) errno = EIO;
        return false;
      }
      done += put;
    }
  }
}

// The progress line on a terminal: redrawn in place, at most ten times a second.
struct Progress {
  bool shown = false;  // on a terminal, and wanted
  bool drawn = false;  // a line stands on the terminal now
  std::string text;    // the line that stands there
  std::chrono::steady_clock::time_point last{};
};

int terminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
  return 80;
}

// The text cut to fit the terminal's width less one column, so that it never wraps; a
// UTF-8 character counts one column and is not cut through.
std::string fitted(const std::string& text, int columns) {
  int shown = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if ((static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) continue;
    if (++shown >= columns) return text.substr(0, k);
  }
  return text;
}

void wipe(Progress& progress) {
  if (!progress.drawn) return;
  writeAllTo(STDERR_FILENO, "\r\x1b[K");
  progress.drawn = false;
}

void draw(Progress& progress, std::size_t done, std::size_t all, long long failed, long long songs,
          const std::string& atHand) {
  if (!progress.shown) return;
  const auto now = std::chrono::steady_clock::now();
  if (progress.drawn && now - progress.last < std::chrono::milliseconds(100)) return;
  const std::string text = counted(static_cast<long long>(done)) + "/" + counted(static_cast<long long>(all)) +
                           " archives, " + counted(failed) + " failed, " + plural(songs, "song", "songs") + "  " +
                           atHand;
  if (progress.drawn && text == progress.text) return;
  progress.last = now;
  progress.text = text;
  writeAllTo(STDERR_FILENO, "\r" + fitted(text, terminalColumns()) + "\x1b[K");
  progress.drawn = true;
}

unsigned processorsToRunOn() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return 1;
}

// The text whole on standard output; a refused write is reported on standard error.
int printText(std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(STDOUT_FILENO, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      const std::string message = "musdir: write error: " + std::string(std::strerror(put < 0 ? errno : EIO)) + "\n";
      writeError(message);
      return 1;
    }
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

}  // namespace

std::string_view failureMeaning(int number) {
  switch (number) {
    case 5:
      return "a length out of range (a damaged directory, a song of more than 129 blocks, or a song whose lengths do "
             "not add up)";
    case 6: return "a directory number too large";
    case 7: return "not enough memory for the catalogue";
    case 9: return "a directory announcing no entries, or more than 2,978";
    case 13: return "a directory number with a type mark it does not fit";
    case 14: return "out of memory";
    case 25: return "the disk reported a fault while writing";
    case 57: return "a fault of the disk or device";
    case 61: return "the disk is full";
    case 62: return "the input ended";
    case 64: return "a name the file system cannot take";
    case 67: return "the listing cannot be created (folder full, too many open files)";
    case 68: return "a drive that does not exist";
    case 70: return "a locked file or a read-only file system";
    case 71: return "the drive is not ready";
    case 72: return "the medium is not recognised";
    case 75: return "access refused";
    case 76: return "a path that cannot be found";
    default: return "unprintable error";
  }
}

void writeError(std::string_view text) { writeAllTo(STDERR_FILENO, text); }

int catalogueCollection(const CommandLine& line) {
  std::vector<Archive> archives;
  try {
    for (const std::string& path : line.paths) gather(path, line, archives);
    refuseClashes(archives);
  } catch (const std::bad_alloc&) {
    writeError("musdir: out of memory\n");
    return EXIT_FAILED;
  }
  // From here on a signal that ends the run removes the listings under way first; with no
  // break key to read, SIGINT is one of those signals.
  armFatalSignals();
  armInterruptSignal();

  const std::size_t n = archives.size();
  std::vector<Outcome> outcomes(n);
  std::vector<char> finished(n, 0);
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopping{false};
  std::size_t workersLeft = 0;

  const auto work = [&] {
    for (;;) {
      if (stopping.load()) break;
      const std::size_t i = next.fetch_add(1);
      if (i >= n) break;
      Outcome outcome;
      try {
        outcome = catalogueOne(archives[i], line);
      } catch (const std::bad_alloc&) {
        outcome.failed = true;
        outcome.message = "Error 14: " + std::string(failureMeaning(14));
      }
      const std::lock_guard<std::mutex> hold(lock);
      outcomes[i] = std::move(outcome);
      finished[i] = 1;
      changed.notify_one();
    }
    const std::lock_guard<std::mutex> hold(lock);
    --workersLeft;
    changed.notify_one();
  };

  const unsigned wanted = line.jobs > 0 ? static_cast<unsigned>(line.jobs) : processorsToRunOn();
  const std::size_t jobs = std::max<std::size_t>(1, std::min<std::size_t>(wanted, n));
  std::vector<std::thread> workers;
  {
    const std::lock_guard<std::mutex> hold(lock);
    for (std::size_t k = 0; k < jobs; ++k) {
      try {
        workers.emplace_back(work);
        ++workersLeft;
      } catch (const std::system_error&) {
        break;  // as many jobs as the system gives
      }
    }
  }
  if (workers.empty()) {
    ++workersLeft;
    work();
  }

  Progress progress;
  progress.shown = !line.quiet && ::isatty(STDERR_FILENO) == 1;
  long long failed = 0, songs = 0;
  bool outputFailed = false;
  bool warned = false;  // a listing was written with a warning: the exit status is 1
  std::size_t reported = 0;
  std::unique_lock<std::mutex> hold(lock);
  while (reported < n) {
    if (!finished[reported]) {
      if (workersLeft == 0) break;  // stopped: the rest was never started
      changed.wait_for(hold, std::chrono::milliseconds(100));
    }
    // The outcomes are reported in the order of the archives, whatever order they came in.
    while (reported < n && finished[reported]) {
      Outcome outcome = std::move(outcomes[reported]);
      const Archive& archive = archives[reported];
      hold.unlock();
      if (!outcome.failed && outcome.listingFd >= 0 && !outputFailed) {
        wipe(progress);  // standard output may be the same terminal
        if (!copyToStdout(outcome.listingFd)) {
          outputFailed = true;
          stopping = true;
          wipe(progress);
          writeError("musdir: standard output: " + std::string(std::strerror(errno)) + "\n");
        }
      }
      if (outcome.listingFd >= 0) ::close(outcome.listingFd);
      if (outcome.failed) {
        ++failed;
        wipe(progress);
        const std::string& named = outcome.failedPath.empty() ? archive.path : outcome.failedPath;
        writeError("musdir: " + quoted(named) + ": " + outcome.message + "\n");
      } else {
        for (const std::string& warning : outcome.warnings) {
          warned = true;
          wipe(progress);
          writeError("musdir: " + warning + "\n");
        }
        songs += outcome.songs;
        if (line.verbose && !outputFailed) {
          wipe(progress);
          const std::string to = archive.toStdout ? "standard output" : listingPathOf(archive);
          writeError(archive.path + " -> " + to + ": " + plural(outcome.songs, "song", "songs") + "\n");
        }
      }
      ++reported;
      hold.lock();
    }
    if (reported < n) {
      const std::string atHand = archives[reported].path;
      hold.unlock();
      draw(progress, reported, n, failed, songs, atHand);
      hold.lock();
    }
  }
  hold.unlock();
  for (std::thread& worker : workers) worker.join();
  for (std::size_t k = reported; k < n; ++k)
    if (finished[k] && outcomes[k].listingFd >= 0) ::close(outcomes[k].listingFd);

  if (progress.shown) {
    wipe(progress);
    writeError(plural(static_cast<long long>(n), "archive", "archives") + " catalogued, " + counted(failed) +
               " failed, " + plural(songs, "song", "songs") + "\n");
  }
  return failed > 0 || warned || outputFailed ? EXIT_FAILED : 0;
}

int runCommandLine(int argc, char** argv) {
  const ParsedCommandLine parsed = parseCommandLine(argc, argv);
  switch (parsed.action) {
    case CommandAction::Help: return printText(helpText());
    case CommandAction::Version: return printText(versionText());
    case CommandAction::UsageError:
      writeError("musdir: " + parsed.error + "\nTry 'musdir --help' for more information.\n");
      return EXIT_USAGE;
    case CommandAction::Run: break;
  }
  return catalogueCollection(parsed.line);
}
