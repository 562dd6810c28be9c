// Test helpers for the ways a run ends.
#pragma once

#include <string>

#include "base/ends.h"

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
