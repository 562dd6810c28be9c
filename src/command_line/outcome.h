// What became of one job, as the workers hand it to the report, and the texts of its
// numbered failures.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Something amiss in a job whose listing is written all the same: `path` (the job's own,
// or a file in it) and what was found there, the text after "warning: ".
struct Warning {
  std::string path;
  std::string text;
};

// What became of one job.
struct Outcome {
  bool failed = false;
  std::string message;  // for a failure: the text after "musdir: PATH: "
  // A failure for want of memory, which has no message: the report has its text ready.
  bool outOfMemory = false;
  int songs = 0;
  // A listing for standard output, held in a memory file until the report's turn comes
  // to copy it out; -1 for none. Whoever holds the outcome closes it.
  int memoryFile = -1;
  std::string failedPath;  // the file a failure names, when it is not the job's own path
  // For a listing written all the same: what was amiss, a line each on standard error
  // after the listing, and the exit status 1.
  std::vector<Warning> warnings;
};

// "Error 05: " and what was found, or else the failure's meaning, as a failed job reports it.
std::string numberedFailureText(int number, std::string_view found = {});
// Failure 14's text, laid out when the program is built, for a job or a report that has
// run out of memory and can lay out nothing.
extern const std::string_view NO_MEMORY_TEXT;
