// The main sequence of a run and the writing that each of its ends does.
#pragma once

#include "base/ends.h"
#include "dialogue/state.h"

// The whole run, from the cleared screen through the dialogue and the opening of the two
// files to the closed listing file. Every end other than the normal one leaves by a
// thrown value.
void runMainSequence(RunState& state);

// Closes the listing (writing what it holds, a second fault unreported) and the archive,
// as every end of a run does; a file already closed is left as it is.
void closeFiles(RunState& state);

// Writes what the run's end writes, closes what is open and gives the console back.
void endRun(RunState& state, const RunEnd& end);

// Runs a whole run on the state's console and keyboard, catching every end once.
void runProgram(RunState& state);
