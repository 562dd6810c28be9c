// Test helpers for the ways a run ends.
#pragma once

#include <string>

#include "base/basics.h"
#include "base/ends.h"

// The report row's failure text: "Error 05 occurred", "Unprintable error" for a number
// outside the numbered list, "Internal error" for INTERNAL_FAILURE.
inline Bytes failureText(int number) {
  const ReportRow row = reportRowOf({number, {"", 0}});
  return Bytes(row.bytes, row.bytes + row.textSize);
}

// The report row's place of the failing call, XXXX:XXXX.
inline Bytes failureLocation(CallSite where) {
  const ReportRow row = reportRowOf({0, where});
  return Bytes(row.bytes + row.placeAt, row.bytes + row.size);
}

// The failure number that running f raises, or -1 when it raises none.
template <typename F>
int failureOf(F&& f) {
  try {
    f();
  } catch (const RunFailure& failure) {
    return failure.number;
  }
  return -1;
}

// The message of the stop that running f makes, or "" when it makes none.
template <typename F>
std::string stopOf(F&& f) {
  try {
    f();
  } catch (const RunStop& stop) {
    return stop.message;
  }
  return "";
}
