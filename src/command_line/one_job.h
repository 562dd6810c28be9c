// One job: its archive, image or folder catalogued into its listing, on a worker's
// thread, and what became of it.
#pragma once

#include <cstddef>
#include <vector>

#include "command_line/gathering.h"
#include "command_line/options.h"
#include "command_line/outcome.h"
#include "platform/listing_place.h"

// What a job needs of the others and of the run's record of listings put in place.
struct JobContext {
  const std::vector<ArchiveJob>& jobs;
  std::size_t index;
  PlacedListings& placed;
};

// Catalogues one job's archive into its listing. A failure leaves no listing, and for
// standard output no memory file either.
Outcome runJob(const ArchiveJob& job, const CommandLine& line, const JobContext& context);
