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
unsigned processors();
