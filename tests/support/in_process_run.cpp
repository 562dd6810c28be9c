#include "support/in_process_run.h"

#include <algorithm>
#include <csignal>
#include <optional>
#include <pthread.h>
#include <stdexcept>
#include <thread>
#include <sys/mman.h>
#include <unistd.h>
#include <variant>

#include "archive/block_stream.h"
#include "listing/writer.h"
#include "catalogue/one_archive.h"
#include "dialogue/main_sequence.h"
#include "dialogue/state.h"

namespace {

// An anonymous file in memory; nothing on disk is touched.
int anonymousFile(const char* name) {
  int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  return fd;
}

void writeWhole(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("writing the archive file failed");
    done += static_cast<std::size_t>(n);
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) throw std::runtime_error("lseek failed");
}

Bytes readWhole(int fd) {
  Bytes bytes;
  Byte chunk[4096];
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
    if (n < 0) throw std::runtime_error("reading the listing file back failed");
    if (n == 0) return bytes;
    bytes.insert(bytes.end(), chunk, chunk + n);
    at += n;
  }
}

// The archive fed into a pipe by a thread of its own, in pieces of 1 to 9,000 bytes that
// depend on where they start. The run closes the pipe's end when it is done, perhaps
// before the archive's end: the feeder then stops, told by the write's error, not killed
// by the signal.
struct PipeFeeder {
  std::thread feeder;
  int readEnd = -1;
  explicit PipeFeeder(const Bytes& archive) {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
    readEnd = ends[0];
    feeder = std::thread([&archive, writeEnd = ends[1]] {
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      for (std::size_t at = 0; at < archive.size();) {
        const std::size_t piece = std::min(archive.size() - at, 1 + (at * 2654435761u >> 7) % 9000);
        const ssize_t put = ::write(writeEnd, archive.data() + at, piece);
        if (put <= 0) break;
        at += static_cast<std::size_t>(put);
      }
      ::close(writeEnd);
    });
  }
  ~PipeFeeder() { feeder.join(); }
};

}  // namespace

InProcessOutcome catalogueInProcess(const Bytes& archive, ArchiveKind kind, ListingLayout format,
                                    ArchiveSource source, ListingStyle style) {
  std::optional<PipeFeeder> pipe;
  if (source == ArchiveSource::Pipe) pipe.emplace(archive);
  const int archiveFd = pipe ? pipe->readEnd : anonymousFile("archive");
  int listingFd = -1, readBack = -1;
  try {
    if (!pipe) writeWhole(archiveFd, archive);
    listingFd = anonymousFile("listing");
    // The run closes the listing's descriptor; this one keeps the file to read it back.
    readBack = ::dup(listingFd);
    if (readBack < 0) throw std::runtime_error("dup failed");
  } catch (...) {
    ::close(archiveFd);
    if (listingFd >= 0) ::close(listingFd);
    throw;
  }

  RunState state;
  state.kind = kind;
  state.format = format;
  state.console = modelConsole(25, 80);
  state.archive = openBlockStream(archiveFd);
  state.listing = listingOn({listingFd, {}});

  // The run's own ladder decides how the steps ended, as it does for the whole program.
  InProcessOutcome outcome;
  const RunEnd end = catchRunEnd([&state, &outcome, style] {
    catalogueArchive(state.archive, state.listing,
                     CatalogueRequest{.kind = state.kind,
                                      .layout = state.format,
                                      .style = style,
                                      .countdown = &state.console,
                                      .warnings = &outcome.warnings});
  });
  if (const auto* failure = std::get_if<RunFailure>(&end)) {
    outcome.end = InProcessEnd::Failure;
    outcome.failure = failure->number;
    outcome.where = failure->where;
  } else if (const auto* stop = std::get_if<RunStop>(&end)) {
    outcome.end = InProcessEnd::Stop;
    outcome.stop = stop->message;
  } else if (!std::holds_alternative<RunDone>(end)) {
    // A break or the input's end belongs to the dialogue, which these steps never reach.
    outcome.end = InProcessEnd::Failure;
    outcome.failure = INTERNAL_FAILURE;
  }
  // What every end of a run does with the files still open; a second close does nothing.
  closeFiles(state);

  outcome.screen = state.console.screen;
  try {
    outcome.listing = readWhole(readBack);
  } catch (...) {
    ::close(readBack);
    throw;
  }
  ::close(readBack);
  return outcome;
}

std::string describe(const InProcessOutcome& outcome) {
  switch (outcome.end) {
    case InProcessEnd::Listing: return "listing of " + std::to_string(outcome.listing.size()) + " bytes";
    case InProcessEnd::Failure:
      return "failure " + std::to_string(outcome.failure) + " at " + outcome.where.file + ":" +
             std::to_string(outcome.where.line);
    case InProcessEnd::Stop: return "stop " + outcome.stop;
  }
  return "?";
}
