#include "command_line/report.h"

#include <algorithm>
#include <clocale>
#include <cwchar>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <unistd.h>

#include "command_line/messages.h"
#include "platform/io.h"
#include "platform/signals.h"
#include "platform/terminal_kind.h"

namespace {

// How long the report waits for the next outcome before it draws the progress line again.
constexpr std::chrono::milliseconds REDRAW_TICK{100};

int terminalColumns() {
  const int columns = windowSizeOf(STDERR_FILENO).columns;
  return columns > 1 ? columns : 80;
}

// The characters of UTF-8 text with the columns each takes on a terminal, by the C
// library's widths in a UTF-8 locale: two for a wide character (CJK, most emoji), none for
// a combining mark, one for any other and for a byte that is no part of UTF-8.
struct ShownCharacter {
  std::size_t bytes = 1;
  int columns = 1;
};

ShownCharacter shownCharacterAt(const std::string& text, std::size_t k) {
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  ShownCharacter shown;
  if (static_cast<unsigned char>(text[k]) < 0x80 || utf8 == static_cast<locale_t>(nullptr)) return shown;
  const locale_t before = ::uselocale(utf8);
  std::mbstate_t state{};
  wchar_t c = 0;
  const std::size_t length = std::mbrtowc(&c, text.data() + k, text.size() - k, &state);
  if (length != static_cast<std::size_t>(-1) && length != static_cast<std::size_t>(-2) && length > 0) {
    shown.bytes = length;
    shown.columns = std::max(0, ::wcwidth(c));
  }
  ::uselocale(before);
  return shown;
}

// The text cut to fit the terminal's width less one column, so that it never wraps,
// counted in columns, and never cut through a character.
std::string fitted(const std::string& text, int columns) {
  int used = 0;
  for (std::size_t k = 0; k < text.size();) {
    const ShownCharacter shown = shownCharacterAt(text, k);
    if (used + shown.columns >= columns) return text.substr(0, k);
    used += shown.columns;
    k += shown.bytes;
  }
  return text;
}

// What wipes the line that stands, for the fatal-signal path, which can neither lay it out
// nor take a lock: set before a line is drawn, so that a Ctrl-C leaves no stale line (with
// the terminal's ^C in it) behind.
constexpr std::size_t MOST_WIPED = 512;
char wipeBytes[MOST_WIPED + 2];
std::atomic<std::size_t> wipeLength{0};

void wipeOnSignal() {
  const std::size_t n = wipeLength.load();
  if (n > 0) writeQuietly(STDERR_FILENO, {reinterpret_cast<const Byte*>(wipeBytes), n});
}

// What wipes a line of `width` columns: erasing to the line's end, or on a terminal without
// the ANSI drawing as many blanks, with the cursor back at the start.
std::string wipeText(const Progress& progress, std::size_t width) {
  if (!progress.plain) return "\r\x1b[K";
  return "\r" + std::string(std::min(width, MOST_WIPED - 2), ' ') + "\r";
}

void standing(const Progress& progress) {
  wipeLength.store(0);
  if (!progress.drawn) return;
  const std::string text = wipeText(progress, progress.width);
  text.copy(wipeBytes, sizeof wipeBytes);
  wipeLength.store(std::min(text.size(), sizeof wipeBytes));
}

// The progress line taken off the terminal, before any other line is written to it.
void wipe(Progress& progress) {
  if (!progress.drawn) return;
  writeError(wipeText(progress, progress.width));
  progress.drawn = false;
  standing(progress);
}

std::size_t columnsOf(const std::string& text) {
  std::size_t columns = 0;
  for (std::size_t k = 0; k < text.size();) {
    const ShownCharacter shown = shownCharacterAt(text, k);
    columns += static_cast<std::size_t>(shown.columns);
    k += shown.bytes;
  }
  return columns;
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
                           " failed, " + plural(report.songs, "song", "songs") + "  " + quoted(atHand);
  if (progress.drawn && text == progress.text) return;
  progress.last = now;
  progress.text = text;
  const std::string shown = fitted(text, terminalColumns());
  const std::size_t width = columnsOf(shown);
  if (progress.plain) {
    // Blanks over what the last line had beyond this one.
    const std::size_t over = progress.drawn && progress.width > width ? progress.width - width : 0;
    writeError("\r" + shown + std::string(over, ' '));
  } else {
    writeError("\r" + shown + "\x1b[K");
  }
  progress.width = progress.drawn ? std::max(width, progress.width) : width;
  progress.drawn = true;
  standing(progress);
}

// The line that says whose listing follows, as head(1) says it of several files.
std::string headerOf(const ArchiveJob& job) {
  return "==> " + (job.standardInput ? std::string("standard input") : quoted(job.path)) + " <==\n";
}

// A listing held for standard output, copied out at its turn; once standard output has
// refused one, the jobs stop and no other is copied.
// A reader that went away (EPIPE) ends the run there, quietly, as SIGPIPE ends a filter.
void copyOut(Report& report, JobsInOrder& board, const ArchiveJob& job, const Outcome& outcome) {
  if (outcome.failed || outcome.memoryFile < 0 || report.outputFailed) return;
  wipe(report.progress);  // standard output may be the same terminal
  std::optional<int> err;
  if (report.names == ListingNames::Headers)
    err = writeEvery(STDOUT_FILENO, (report.listed ? "\n" : "") + headerOf(job));
  if (!err && report.names == ListingNames::EveryLine)
    err = copyWholeFileByLines(outcome.memoryFile, STDOUT_FILENO,
                               (job.standardInput ? std::string("-") : quoted(job.path)) + ":");
  else if (!err)
    err = copyWholeFile(outcome.memoryFile, STDOUT_FILENO);
  report.listed = true;
  if (!err) return;
  report.outputFailed = true;
  stopJobs(board);
  if (*err == EPIPE) {
    report.pipeClosed = true;
    return;
  }
  writeError("musdir: standard output: " + std::string(std::strerror(*err == 0 ? EIO : *err)) + "\n");
}

void reportListing(Report& report, const ArchiveJob& job, const Outcome& outcome) {
  wipe(report.progress);
  const std::string to = job.toStdout ? "standard output" : quoted(listingPathOf(job));
  writeError(quoted(job.path) + " -> " + to + ": " + plural(outcome.songs, "song", "songs") + "\n");
}

// A failure's line for want of memory, written in pieces that need none; a name that
// would be quoted is left out, since quoting it needs memory.
void writeWithoutMemory(const std::string& named) {
  const bool plain = std::none_of(named.begin(), named.end(),
                                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  writeError("musdir: ");
  if (plain) {
    writeError(named);
    writeError(": ");
  }
  writeError(NO_MEMORY_TEXT);
  writeError("\n");
}

// One outcome, at its turn: its listing out, its memory file closed, then its line or
// lines on standard error (a failure, the warnings, with -v where the listing went).
void reportOne(Report& report, JobsInOrder& board, const ArchiveJob& job, const Outcome& outcome,
               const CommandLine& line) {
  // A listing for standard output is announced before it, so that the line stands above
  // the listing it tells of. Once standard output has failed, a listing for it is no
  // longer written: -v would claim what did not happen.
  const bool verbose = line.verbose && !outcome.failed && !report.outputFailed;
  if (verbose && job.toStdout) reportListing(report, job, outcome);
  copyOut(report, board, job, outcome);
  closeQuietly(outcome.memoryFile);
  if (report.pipeClosed) return;
  if (outcome.failed) {
    ++report.failed;
    wipe(report.progress);
    const std::string& named = outcome.failedPath.empty() ? job.path : outcome.failedPath;
    if (outcome.outOfMemory) {
      writeWithoutMemory(named);
    } else {
      try {
        writeError("musdir: " + quoted(named) + ": " + outcome.message + "\n");
      } catch (const std::bad_alloc&) {
        writeWithoutMemory(named);
      }
    }
  } else {
    // The listing's line first, then what was amiss in it.
    if (verbose && !job.toStdout) reportListing(report, job, outcome);
    for (const Warning& warning : outcome.warnings) {
      report.warned = true;
      wipe(report.progress);
      writeError("musdir: " + quoted(warning.path) + ": warning: " + warning.text + "\n");
    }
    report.songs += outcome.songs;
  }
  ++report.reported;
}

void writeSummaryLine(const Report& report, std::size_t archives) {
  const long long catalogued = static_cast<long long>(report.reported) - report.failed;
  writeError(plural(static_cast<long long>(archives), "archive", "archives") + ": " + counted(catalogued) +
             " catalogued, " + counted(report.failed) + " failed, " + plural(report.songs, "song", "songs") + "\n");
}

}  // namespace

Report reportInOrder(JobsInOrder& board, const std::vector<ArchiveJob>& jobs, const CommandLine& line) {
  Report report;
  report.progress.shown = !line.quiet && isTerminal(STDERR_FILENO);
  report.progress.plain = report.progress.shown && !drawsAnsiOn(STDERR_FILENO);
  if (report.progress.shown) setFatalSignalUndo(wipeOnSignal);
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
  const auto toStdout = static_cast<std::size_t>(
      std::count_if(jobs.begin(), jobs.end(), [](const ArchiveJob& job) { return job.toStdout; }));
  // An index is one stream of records, which no mark may break.
  if (listingStyleRow(styleOf(line)).oneStream)
    report.names = ListingNames::Bare;
  else if (line.names == CommandLine::Names::EveryLine)
    report.names = ListingNames::EveryLine;
  else if (line.names == CommandLine::Names::Headers && toStdout > 1)
    report.names = ListingNames::Headers;
  // The wait ends at each outcome posted, and after a tick at the latest, so that a
  // drawing held back by the limit of ten a second is made even while a slow archive holds
  // the report.
  while (report.reported < n && !report.pipeClosed && waitForNextOutcome(board, REDRAW_TICK)) {
    std::optional<Outcome> outcome;
    while (!report.pipeClosed && (outcome = takeNextOutcome(board))) {
      // Nothing may leave this loop while the workers run: an outcome that memory cannot
      // be found to report in full is reported as a failure for want of it.
      try {
        reportOne(report, board, jobs[report.reported], *outcome, line);
      } catch (const std::bad_alloc&) {
        if (!outcome->failed) ++report.failed;
        ++report.reported;
        writeWithoutMemory(jobs[report.reported - 1].path);
      }
    }
    try {
      if (report.reported < n && !report.pipeClosed) draw(report, n, jobs[report.reported].path);
    } catch (const std::bad_alloc&) {
      // The progress line waits for memory; the report goes on.
    }
  }
  if (report.pipeClosed) wipe(report.progress);
  return report;
}

void writeSummary(Report& report, std::size_t archives) {
  if (!report.progress.shown) return;
  wipe(report.progress);
  if (archives < 2 || report.pipeClosed) return;  // one archive's line says it all
  try {
    writeSummaryLine(report, archives);
  } catch (const std::bad_alloc&) {
    writeError("musdir: out of memory\n");
  }
}

int exitStatusOf(const Report& report) {
  return report.failed > 0 || report.warned || report.outputFailed ? EXIT_FAILED : 0;
}

void writeError(std::string_view text) { writeErrorLine(text); }

int printText(std::string_view text) {
  if (const std::optional<int> err = writeEvery(STDOUT_FILENO, text)) {
    writeError("musdir: write error: " + std::string(std::strerror(*err == 0 ? EIO : *err)) + "\n");
    return 1;
  }
  return 0;
}
