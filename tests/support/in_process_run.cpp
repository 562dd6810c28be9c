#include "support/in_process_run.h"

#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>
#include <variant>

#include "archive/block_stream.h"
#include "listing/writer.h"
#include "run/main_sequence.h"
#include "run/state.h"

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

}  // namespace

InProcessOutcome catalogueInProcess(const Bytes& archive, ArchiveKind kind, ListingFormat format) {
  const int archiveFd = anonymousFile("archive");
  int listingFd = -1, readBack = -1;
  try {
    writeWhole(archiveFd, archive);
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
  const RunEnd end = catchRunEnd([&state] { catalogueArchive(state); });
  InProcessOutcome outcome;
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
