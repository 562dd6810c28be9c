// What the bench programs that time whole runs share: starting a command and timing it,
// the median of the rounds, numbered names and the processors the run may use.
#pragma once

#include <string>
#include <vector>

double now();
// Runs argv with standard input, output and error on /dev/null (output to `outPath` when
// given); returns the wall time in seconds, or a negative one when it failed.
double timed(const std::vector<std::string>& argv, const std::string& outPath = "/dev/null");
double median(std::vector<double> values);
std::string numbered(const char* format, int n);

// A figure against its target: at most `limit` ('<'), or at least ('>'). One that misses
// it prints a line "missed: WHAT=VALUE, target ..." of its own, which bench/run gathers at
// the end, so that a figure that slips is seen among the many lines of the bench.
void holdToTarget(const std::string& what, double value, char relation, double limit);
unsigned processors();
