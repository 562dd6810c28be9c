#include "command_line/command_line.h"

#include <algorithm>
#include <csignal>
#include <new>
#include <thread>
#include <unistd.h>
#include <vector>

#include "command_line/gathering.h"
#include "command_line/jobs.h"
#include "command_line/report.h"
#include "platform/cp437.h"
#include "platform/host.h"
#include "platform/signals.h"
#include "platform/terminal_kind.h"

namespace {

// How many jobs a worker may run past the report, when their listings wait in memory files
// for standard output: enough that every worker finds a job while the report copies one
// out, and few enough that the open memory files stay far below any limit of open files.
// Without -c an outcome holds a few bytes and no file, and the workers are not held.
constexpr std::size_t AHEAD_PER_WORKER = 2;

// The descriptors a job holds at most at once: the archive (or a folder of loose songs and
// one song), the folder its path is opened through, and for its listing the folder, the
// old listing while it is looked at and the new file (or, for standard output, the memory
// file and its second descriptor); with -c, each outcome waiting for its turn holds its
// memory file too.
constexpr std::size_t DESCRIPTORS_PER_JOB = 5;
constexpr std::size_t DESCRIPTORS_PER_WAITING_LISTING = 1;
// What the rest of the run may open beside the jobs: the wake pipe, a folder being walked,
// the report's terminal size.
constexpr std::size_t DESCRIPTORS_SPARE = 4;

// As many workers as asked for (one a processor by default), no more than the jobs, and no
// more than the limit of open files gives descriptors for: a worker that found none would
// fail the archive at hand, and the listings would then depend on the number of jobs.
std::size_t workerCount(const CommandLine& line, std::size_t jobs) {
  const unsigned wanted = line.jobs > 0 ? static_cast<unsigned>(line.jobs) : processorsToRunOn();
  std::size_t count = std::max<std::size_t>(1, std::min<std::size_t>(wanted, jobs));
  const std::size_t room = descriptorsToOpen();
  if (room == SIZE_MAX) return count;
  const std::size_t perWorker =
      DESCRIPTORS_PER_JOB + (listingsToStandardOutput(line) ? AHEAD_PER_WORKER * DESCRIPTORS_PER_WAITING_LISTING : 0);
  const std::size_t fits = room > DESCRIPTORS_SPARE ? (room - DESCRIPTORS_SPARE) / perWorker : 0;
  return std::max<std::size_t>(1, std::min(count, fits));
}

// With -c, how far the workers may run past the report: two jobs a worker, as far as the
// descriptors left beside the workers' own allow one memory file for each listing that
// waits, and at least the job at hand.
std::size_t listingsAhead(std::size_t workers) {
  std::size_t ahead = AHEAD_PER_WORKER * workers;
  const std::size_t room = descriptorsToOpen();
  if (room != SIZE_MAX) {
    const std::size_t taken = workers * DESCRIPTORS_PER_JOB + DESCRIPTORS_SPARE;
    ahead = std::min(ahead, room > taken ? (room - taken) / DESCRIPTORS_PER_WAITING_LISTING : 0);
  }
  return std::max<std::size_t>(1, ahead);
}

int catalogueCollection(CommandLine line) {
  // Listings to a terminal that shows UTF-8 are written in UTF-8: code page 437 bytes show
  // there as blanks and ^M. Into a pipe or a file they stay the dialogue's.
  if (line.toStdout && !line.utf8 && !line.cp437 && isTerminal(STDOUT_FILENO) && localeIsUtf8()) line.utf8 = true;
  std::vector<ArchiveJob> jobs;
  try {
    jobs = gatherJobs(line);
  } catch (const std::bad_alloc&) {
    writeError("musdir: out of memory\n");
    return EXIT_FAILED;
  }
  // From here on a signal that ends the run removes the listings under way first, on
  // whichever thread it lands (their temporary names; a nameless new file goes with the
  // process); with no break key to read, SIGINT is one of those signals. The process then
  // ends by the signal, so no job is started after it.
  armFatalSignals();
  armInterruptSignal();
  // The sent ones are taken on a thread of their own, which the jobs' threads (started
  // after it, with the signals held) leave alone: it lets the puts under way end first,
  // then removes what is left, so that no temporary is made after the removal.
  (void)takeEndingSignalsOnAThread();

  const std::size_t workers = workerCount(line, jobs.size());
  JobsInOrder board;
  prepareJobs(board, jobs.size(), listingsToStandardOutput(line) ? listingsAhead(workers) : SIZE_MAX);
  std::vector<std::thread> threads = startWorkers(board, jobs, line, workers);
  Report report = reportInOrder(board, jobs, line);
  endWorkers(board, threads);
  // The reader of standard output went away: what was under way has ended, and the run
  // ends as a filter does when its pipe closes, by SIGPIPE and with no word.
  if (report.pipeClosed) endBySignal(SIGPIPE);
  writeSummary(report, jobs.size());
  return exitStatusOf(report);
}

}  // namespace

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
