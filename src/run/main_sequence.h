// The main sequence of a run and the writing that each of its ends does.
#pragma once

#include "base/ends.h"
#include "run/state.h"

// Steps 1 to 16: from the cleared screen to the closed listing file. Every end other
// than the normal one leaves by a thrown value.
void runMainSequence(RunState& state);

// Steps 11 to 16, on the open archive and listing: directory, data pass, ordering,
// listing written and closed.
void catalogueArchive(RunState& state);

// Step 11: the directory into the catalogue.
void readDirectory(RunState& state);

// Writes what the run's end writes, closes what is open and gives the console back.
void endRun(RunState& state, const RunEnd& end);

// Runs a whole run on the state's console and keyboard, catching every end once.
void runProgram(RunState& state);
