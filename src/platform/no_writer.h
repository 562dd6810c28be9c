// The console's writer when there is no output at all: the screen is a model only (the
// tests' in-process runs, the fuzzers).
#pragma once

#include "platform/writer_events.h"

struct NoWriter {};

// It takes none of the console's events, and so gets runs of cells in one step.
template <>
inline constexpr WriterEvents<NoWriter> EVENTS_TAKEN_BY<NoWriter> = {};
