#include "command_line/report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

#include "command_line/messages.h"
#include "platform/io.h"
#include "platform/terminal_kind.h"

namespace {

// How long the report waits for the next outcome before it draws the progress line again.
constexpr std::chrono::milliseconds REDRAW_TICK{100};

int terminalColumns() {
  const int columns = windowSizeOf(STDERR_FILENO).columns;
  return columns > 1 ? columns : 80;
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

// The progress line taken off the terminal, before any other line is written to it.
void wipe(Progress& progress) {
  if (!progress.drawn) return;
  writeError("\r\x1b[K");
  progress.drawn = false;
}

// The progress line drawn anew, over the one that stands: at most ten times a second, and
// only when its text changed.
void draw(Report& report, std::size_t all, const std::string& atHand) {
  Progress& progress = report.progress;
  if (!progress.shown) return;
  const auto now = std::chrono::steady_clock::now();
  if (progress.drawn && now - progress.last < std::chrono::milliseconds(100)) return;
  const std::string text = counted(static_cast<long long>(report.reported)) + "/" +
                           counted(static_cast<long long>(all)) + " archives, " + counted(report.failed) +
                           " failed, " + plural(report.songs, "song", "songs") + "  " + atHand;
  if (progress.drawn && text == progress.text) return;
  progress.last = now;
  progress.text = text;
  writeError("\r" + fitted(text, terminalColumns()) + "\x1b[K");
  progress.drawn = true;
}

// A listing held for standard output, copied out at its turn; once standard output has
// refused one, the jobs stop and no other is copied.
void copyOut(Report& report, JobsInOrder& board, const Outcome& outcome) {
  if (outcome.failed || outcome.memoryFile < 0 || report.outputFailed) return;
  wipe(report.progress);  // standard output may be the same terminal
  if (const std::optional<int> err = copyWholeFile(outcome.memoryFile, STDOUT_FILENO)) {
    report.outputFailed = true;
    stopJobs(board);
    wipe(report.progress);
    writeError("musdir: standard output: " + std::string(std::strerror(*err)) + "\n");
  }
}

// One outcome, at its turn: its listing out, its memory file closed, then its line or
// lines on standard error (a failure, the warnings, with -v where the listing went).
void reportOne(Report& report, JobsInOrder& board, const ArchiveJob& job, const Outcome& outcome,
               const CommandLine& line) {
  copyOut(report, board, outcome);
  closeQuietly(outcome.memoryFile);
  if (outcome.failed) {
    ++report.failed;
    wipe(report.progress);
    const std::string& named = outcome.failedPath.empty() ? job.path : outcome.failedPath;
    writeError("musdir: " + quoted(named) + ": " + outcome.message + "\n");
  } else {
    for (const Warning& warning : outcome.warnings) {
      report.warned = true;
      wipe(report.progress);
      writeError("musdir: " + quoted(warning.path) + ": warning: " + warning.text + "\n");
    }
    report.songs += outcome.songs;
    // Once standard output has failed, a listing for it is no longer written: -v would
    // claim what did not happen.
    if (line.verbose && !report.outputFailed) {
      wipe(report.progress);
      const std::string to = job.toStdout ? "standard output" : listingPathOf(job);
      writeError(job.path + " -> " + to + ": " + plural(outcome.songs, "song", "songs") + "\n");
    }
  }
  ++report.reported;
}

}  // namespace

Report reportInOrder(JobsInOrder& board, const std::vector<ArchiveJob>& jobs, const CommandLine& line) {
  Report report;
  report.progress.shown = !line.quiet && isTerminal(STDERR_FILENO);
  const std::size_t n = jobs.size();
  // A stream of one style for the whole run starts with its header (the CSV's), also
  // when no archive gives a record.
  const std::string_view header = listingStyleRow(styleOf(line)).header;
  if (!header.empty())
    if (const std::optional<int> err = writeEvery(STDOUT_FILENO, header)) {
      report.outputFailed = true;
      stopJobs(board);
      writeError("musdir: standard output: " + std::string(std::strerror(*err == 0 ? EIO : *err)) + "\n");
    }
  // The wait ends at each outcome posted, and after a tick at the latest, so that a
  // drawing held back by the limit of ten a second is made even while a slow archive holds
  // the report.
  while (report.reported < n && waitForNextOutcome(board, REDRAW_TICK)) {
    while (std::optional<Outcome> outcome = takeNextOutcome(board))
      reportOne(report, board, jobs[report.reported], *outcome, line);
    if (report.reported < n) draw(report, n, jobs[report.reported].path);
  }
  return report;
}

void writeSummary(Report& report, std::size_t archives) {
  if (!report.progress.shown) return;
  wipe(report.progress);
  writeError(plural(static_cast<long long>(archives), "archive", "archives") + " catalogued, " +
             counted(report.failed) + " failed, " + plural(report.songs, "song", "songs") + "\n");
}

int exitStatusOf(const Report& report) {
  return report.failed > 0 || report.warned || report.outputFailed ? EXIT_FAILED : 0;
}

void writeError(std::string_view text) { (void)writeEvery(STDERR_FILENO, text); }

int printText(std::string_view text) {
  if (const std::optional<int> err = writeEvery(STDOUT_FILENO, text)) {
    writeError("musdir: write error: " + std::string(std::strerror(*err == 0 ? EIO : *err)) + "\n");
    return 1;
  }
  return 0;
}
