// The console's writer when there is no output at all: the screen is a model only (the
// tests' in-process runs, the fuzzers).
#pragma once

#include "base/basics.h"
#include "platform/screen.h"

struct Console;

struct NoWriter {};

inline void leavingRow(Console&, NoWriter&, bool) {}
inline void cleared(Console&, NoWriter&) {}
inline void cellPut(Console&, NoWriter&, Byte) {}
inline void cursorMoved(Console&, NoWriter&, ScreenStep, Byte) {}
inline void lineEnded(Console&, NoWriter&, ScreenStep) {}
inline void located(Console&, NoWriter&) {}
inline void beeped(Console&, NoWriter&) {}
inline void shapeSet(Console&, NoWriter&, bool) {}
inline void flushing(Console&, NoWriter&) {}
inline void finishing(Console&, NoWriter&) {}
inline bool progressDue(const Console&, const NoWriter&) { return false; }
