// The console's writer when there is no output at all: the screen is a model only (the
// tests' in-process runs, the fuzzers). It takes none of the console's events.
#pragma once

struct NoWriter {};
