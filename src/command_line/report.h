// The report: the outcomes in the order of the jobs, whatever order they end in (the
// listings for standard output copied out, a line for each failure and, with -v, each
// listing), the progress line on a terminal and the summary that replaces it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/gathering.h"
#include "command_line/jobs.h"

// The progress line on a terminal: redrawn in place, at most ten times a second.
struct Progress {
  bool shown = false;  // on a terminal, and wanted
  bool plain = false;  // a terminal without the ANSI drawing (TERM=dumb): blanks wipe the line
  bool drawn = false;  // a line stands on the terminal now
  std::string text;    // the line that stands there
  std::size_t width = 0;  // its columns
  std::chrono::steady_clock::time_point last{};
};

// How the listings on standard output say whose they are.
enum class ListingNames {
  Bare,       // one archive, or --no-filename
  Headers,    // a line "==> PATH <==" before each, a blank line between them
  EveryLine,  // -H: "PATH:" before every line
};

struct Report {
  Progress progress;
  std::size_t reported = 0;  // the outcomes reported, in order
  long long failed = 0;
  long long songs = 0;
  ListingNames names = ListingNames::Bare;
  bool listed = false;        // a listing went to standard output already
  bool outputFailed = false;  // standard output refused a listing: the jobs were stopped
  bool pipeClosed = false;    // the reader of standard output went away: the run ends quietly
  bool warned = false;        // a listing was written with a warning: the exit status is 1
};

// Reports every outcome in order as it comes, until all are reported or the jobs have
// stopped and the next will never come.
Report reportInOrder(JobsInOrder& board, const std::vector<ArchiveJob>& jobs, const CommandLine& line);
// On a terminal, the progress line wiped and the summary in its place.
void writeSummary(Report& report, std::size_t archives);
int exitStatusOf(const Report& report);

// The text, whole, on standard error.
void writeError(std::string_view text);
// The text whole on standard output, for --help and --version; a refused write is
// reported on standard error. Returns the exit status.
int printText(std::string_view text);
