// The jobs: each archive catalogued into its listing on one of the workers' threads, and
// what became of it handed on to the report in the order of the jobs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "command_line/gathering.h"
#include "command_line/outcome.h"
#include "platform/listing_place.h"

// What the workers and the report share: the next job to take, the outcomes the report
// has yet to take, and the bound that keeps the workers from running too far ahead of it.
// Every field but `placed`, which has a lock of its own, is read and written only under
// `lock`.
struct JobsInOrder {
  std::mutex lock;
  std::condition_variable posted;                // an outcome came, or a worker ended
  std::condition_variable reportMoved;           // the report took an outcome, or the jobs stop
  std::vector<std::optional<Outcome>> outcomes;  // one a job: posted, not yet taken
  std::size_t nextJob = 0;                       // the first job no worker has taken
  std::size_t nextReported = 0;                  // the first job the report has not taken
  // How many jobs past nextReported a worker may take: with listings held in memory files
  // until their turn, a slow job would otherwise let the others pile up one open memory
  // file each (and their listings' memory) until the open files run out.
  std::size_t ahead = SIZE_MAX;
  std::size_t workersLeft = 0;
  bool stopping = false;  // no job is taken any more
  // The listings the jobs have put in place, which no later job's listing replaces (on a
  // folder that ignores case, A.LL and a.LL are one name). Under its own lock, taken
  // apart from `lock`: the report never waits on it.
  PlacedListings placed;
};

// The board for `count` jobs, workers held `ahead` jobs at most past the report.
void prepareJobs(JobsInOrder& board, std::size_t count, std::size_t ahead);
// The report, for its part: the next outcome in order once it has come; nothing while it
// has not (yet). Taking it lets a worker held by the bound go on.
std::optional<Outcome> takeNextOutcome(JobsInOrder& board);
// The report's wait for the next outcome in order, at most `tick` long so that the
// progress line can be drawn again meanwhile. False when it will never come: the jobs
// have stopped and no worker is left to post it.
bool waitForNextOutcome(JobsInOrder& board, std::chrono::milliseconds tick);
// No job is taken from now on; those under way still post their outcomes.
void stopJobs(JobsInOrder& board);

// The workers: up to `count` threads (as many as the system gives), each taking the next
// job, running it and posting its outcome, until none is left or the jobs stop. Where not
// one thread can be had, the jobs are run here and now, before the report starts, with no
// bound, which would otherwise wait for the report.
std::vector<std::thread> startWorkers(JobsInOrder& board, const std::vector<ArchiveJob>& jobs,
                                      const CommandLine& line, std::size_t count);
// Waits for the workers' end, then closes the memory files of outcomes never taken.
void endWorkers(JobsInOrder& board, std::vector<std::thread>& workers);
