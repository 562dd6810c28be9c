// What a block stream holds: the state that its calls (block_stream.h) and its core with
// the two ways of reading (block_stream_core.h) share, apart from both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "archive/blocks.h"
#include "archive/file_reading.h"
#include "archive/pipe_reading.h"
#include "base/basics.h"

// The stream's core, the read-ahead and the plan, knows nothing of how the file is read;
// it asks its way of reading (`reading`), as the console asks its writer.
struct BlockStream {
  int fd = -1;                         // open from the archive's opening to its close
  std::uint64_t filePosition = 0;      // where the next read of the file starts
  std::uint64_t fileEnd = UINT64_MAX;  // a read there got nothing: nothing from there on is asked for
  std::uint64_t sizeAtOpening = UINT64_MAX;  // a regular file's size as its status gave it
  // The read-ahead: the bytes from bufferStart to bufferEnd are the file's bytes right
  // before filePosition, not yet delivered. Had at the first read and left uninitialised:
  // only bytes that a read filled are handed out. The slack lets each fill start where the
  // kernel copies fastest (see slackFor).
  std::unique_ptr<IoBuffer<READ_AHEAD + IO_ALIGNMENT>> buffer;
  std::size_t bufferStart = 0;
  std::size_t bufferEnd = 0;
  // Where a run that the read-ahead does not hold whole is put together; had when first
  // needed.
  std::unique_ptr<IoBuffer<MAX_BYTES + IO_ALIGNMENT>> runRoom;
  // What the reader said it will do, and how far it has got.
  std::vector<PlannedRun> plan;
  std::size_t nextRun = 0;
  // How the file's bytes are had, chosen at the opening: a regular file is read where it
  // is looked at (file_reading), anything else forward through (pipe_reading).
  std::variant<PipeReading, FileReading> reading;
};
