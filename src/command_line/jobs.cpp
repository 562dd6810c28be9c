#include "command_line/jobs.h"

#include <functional>
#include <new>
#include <system_error>
#include <utility>

#include "command_line/one_job.h"
#include "platform/io.h"

namespace {

// The next job for a worker, or nothing when none is left or the jobs stop.
std::optional<std::size_t> takeJob(JobsInOrder& board) {
  std::unique_lock<std::mutex> hold(board.lock);
  const auto none = [&board] { return board.stopping || board.nextJob >= board.outcomes.size(); };
  // The bound: a worker that would run too far ahead waits until the report takes the
  // next outcome in order (or the jobs stop).
  board.reportMoved.wait(hold, [&] { return none() || board.nextJob - board.nextReported < board.ahead; });
  if (none()) return std::nullopt;
  return board.nextJob++;
}

// Only the report waits on `posted`, so one wake is enough.
void postOutcome(JobsInOrder& board, std::size_t job, Outcome&& outcome) {
  const std::lock_guard<std::mutex> hold(board.lock);
  board.outcomes[job] = std::move(outcome);
  board.posted.notify_one();
}

// The last worker's end tells a report that waits for an outcome that no job will post
// (the jobs stopped) to give up waiting.
void workerEnded(JobsInOrder& board) {
  const std::lock_guard<std::mutex> hold(board.lock);
  --board.workersLeft;
  board.posted.notify_one();
}

void work(JobsInOrder& board, const std::vector<ArchiveJob>& jobs, const CommandLine& line) {
  while (const std::optional<std::size_t> job = takeJob(board)) {
    Outcome outcome;
    try {
      outcome = runJob(jobs[*job], line, JobContext{.jobs = jobs, .index = *job, .placed = board.placed});
    } catch (const std::bad_alloc&) {
      // Memory ran out outside the catalogue's own call (which reports it as 14 itself),
      // in the job's strings, and is still short here: the outcome says so by a flag, with
      // nothing to lay out, and the job fails alone.
      outcome = Outcome{};
      outcome.failed = true;
      outcome.outOfMemory = true;
    }
    postOutcome(board, *job, std::move(outcome));
  }
  workerEnded(board);
}

}  // namespace

void prepareJobs(JobsInOrder& board, std::size_t count, std::size_t ahead) {
  board.outcomes.resize(count);
  board.ahead = ahead;
  reservePlacedListings(board.placed, count);
}

std::optional<Outcome> takeNextOutcome(JobsInOrder& board) {
  const std::lock_guard<std::mutex> hold(board.lock);
  if (board.nextReported >= board.outcomes.size() || !board.outcomes[board.nextReported]) return std::nullopt;
  // Each outcome taken frees one place under the bound: one held-back worker may go on.
  std::optional<Outcome> outcome = std::move(board.outcomes[board.nextReported]);
  board.outcomes[board.nextReported].reset();
  ++board.nextReported;
  board.reportMoved.notify_one();
  return outcome;
}

bool waitForNextOutcome(JobsInOrder& board, std::chrono::milliseconds tick) {
  std::unique_lock<std::mutex> hold(board.lock);
  if (board.nextReported >= board.outcomes.size() || board.outcomes[board.nextReported]) return true;
  if (board.workersLeft == 0) return false;  // stopped: the rest was never started
  board.posted.wait_for(hold, tick);
  return true;
}

void stopJobs(JobsInOrder& board) {
  const std::lock_guard<std::mutex> hold(board.lock);
  board.stopping = true;
  board.reportMoved.notify_all();
}

std::vector<std::thread> startWorkers(JobsInOrder& board, const std::vector<ArchiveJob>& jobs,
                                      const CommandLine& line, std::size_t count) {
  // Room for every thread first: a failed allocation then ends the run before any thread
  // is started, and never leaves a started one unjoined.
  std::vector<std::thread> workers;
  workers.reserve(count);
  {
    // The workers wait for this lock before they take their first job, so that
    // workersLeft counts every one of them before any can end.
    const std::lock_guard<std::mutex> hold(board.lock);
    for (std::size_t k = 0; k < count; ++k) {
      try {
        workers.emplace_back(work, std::ref(board), std::cref(jobs), std::cref(line));
        ++board.workersLeft;
      } catch (const std::system_error&) {
        break;  // as many jobs as the system gives
      } catch (const std::bad_alloc&) {
        break;  // the memory for a thread's state: as for a thread the system refuses
      }
    }
    if (workers.empty()) {
      board.ahead = SIZE_MAX;
      ++board.workersLeft;
    }
  }
  if (workers.empty()) work(board, jobs, line);
  return workers;
}

void endWorkers(JobsInOrder& board, std::vector<std::thread>& workers) {
  for (std::thread& worker : workers) worker.join();
  const std::lock_guard<std::mutex> hold(board.lock);
  for (std::optional<Outcome>& outcome : board.outcomes)
    if (outcome) closeQuietly(outcome->memoryFile);
}
