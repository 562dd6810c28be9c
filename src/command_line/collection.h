// A collection catalogued from the command line: the archives gathered from the paths,
// catalogued on threads, and reported as Linux tools report.
#pragma once

#include <string>
#include <string_view>

#include "command_line/command_line.h"

constexpr int EXIT_FAILED = 1;  // some archive failed; all others were catalogued
constexpr int EXIT_USAGE = 2;   // a fault in the command line: nothing read or written

// Catalogues every archive of the command line's paths. Returns the exit status.
int catalogueCollection(const CommandLine& line);

// The whole run with arguments: the help, the version, a usage error (status 2) or the
// archives catalogued (status 0 or 1). Returns the exit status.
int runCommandLine(int argc, char** argv);

// The command line's text for a failure number, behind "Error 05: ".
std::string_view failureMeaning(int number);

// The text, whole, on standard error.
void writeError(std::string_view text);
