// The run's catalogue part (directory, data pass, ordering, listing) inside the calling
// process: an archive's bytes in, the listing or the way the run ended out. Fast enough
// for tables of damaged archives and for fuzzing.
#pragma once

#include <string>
#include <vector>

#include "archive/kinds.h"
#include "platform/screen.h"
#include "base/basics.h"
#include "listing/writer.h"
#include "base/ends.h"

enum class InProcessEnd { Listing, Failure, Stop };

struct InProcessOutcome {
  InProcessEnd end = InProcessEnd::Listing;
  Bytes listing;          // what the listing file holds at the end, whatever the end
  int failure = 0;        // the failure number, for InProcessEnd::Failure
  CallSite where{"", 0};  // where that failure was raised
  std::string stop;       // the message, for InProcessEnd::Stop
  std::vector<std::string> warnings;  // the lines of damage that did not end the archive
  Screen screen;          // the model screen the count-down went to
};

// Where the archive's bytes come from: a file, which the stream passes over where nothing
// looks, or a pipe, which it reads forward; a thread feeds the pipe in pieces of up to
// 9,000 bytes.
enum class ArchiveSource { File, Pipe };

// Writes `archive` to an anonymous file (or a pipe), opens a second one for the listing,
// and runs the directory, the data pass, the ordering and the listing on them as a run
// does, on a model console of 25 rows and 80 columns. Every descriptor it opens is closed
// again. The listing is in the DOS style unless `style` says another.
InProcessOutcome catalogueInProcess(const Bytes& archive, ArchiveKind kind, ListingLayout format,
                                    ArchiveSource source = ArchiveSource::File,
                                    ListingStyle style = ListingStyle::Dos);

// "listing", "failure 5", "stop Error in file": for test messages.
std::string describe(const InProcessOutcome& outcome);
