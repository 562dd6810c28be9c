// The ways a run ends. Each is a thrown value, raised where the step fails and caught
// once, in the entry point, which writes what that end writes and closes the files.
// They stand outside the std::exception tree so that nothing else catches them.
#pragma once

#include <string>
#include <string_view>

#include "run/basics.h"

struct CallSite {
  const char* file;
  unsigned line;
};

struct RunFailure {
  int number;
  CallSite where;
};

// "Invalid filename." and "Error in file": the message and a line end, no report.
struct RunStop {
  std::string message;
};

// Ctrl-C or Ctrl-Break while the name line is typed.
struct RunBreak {};

// The standard input ended while the format key was awaited: ends like the normal end.
struct RunQuiet {};

// A failure of the program's own bookkeeping, which no input can cause.
constexpr int INTERNAL_FAILURE = -1;

constexpr std::string_view FAILURE_TEXT = "Error 00 occurred";
constexpr std::string_view INTERNAL_FAILURE_TEXT = "Internal error";
constexpr std::string_view MODULE_NAME = "MUSDIR  ";
constexpr std::string_view BREAK_TEXT = "*Break*";
constexpr std::string_view KEY_PROMPT = "Hit any key to return to system";

[[noreturn]] void raiseFailure(int number, const char* file = __builtin_FILE(),
                               unsigned line = __builtin_LINE());
[[noreturn]] void stopRun(std::string_view message);

bool isNumberedFailure(int number);
// "Error 05 occurred", "Unprintable error" for a number outside the numbered list,
// "Internal error" for INTERNAL_FAILURE.
Bytes failureText(int number);
// The place of the failing call as XXXX:XXXX: a number for the source file, then the line.
Bytes failureLocation(CallSite where);
// The report's row: text, " in module MUSDIR   at address XXXX:XXXX".
Bytes failureReportRow(const RunFailure& failure);
