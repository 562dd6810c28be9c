/*
 * Throws the values that end a run and turns whichever one leaves the steps into a RunEnd, so that
 * the caller handles a value rather than an exception.
 */
#include "base/ends.h"

#include <exception>
#include <new>

void raiseFailure(Failure failure, const char* file, unsigned line) {
  throw RunFailure{.number = numberOf(failure), .where = {file, line}, .detail = {}};
}

void raiseFailure(Failure failure, const FailureDetail& detail, const char* file, unsigned line) {
  throw RunFailure{.number = numberOf(failure), .where = {file, line}, .detail = detail};
}

// Hands on the caller's place explicitly; left to the default arguments, the failure would name
// this line.
void raiseFailure(Failure failure, CallSite at) { raiseFailure(failure, at.file, at.line); }

void raiseFailure(Failure failure, const FailureDetail& detail, CallSite at) {
  raiseFailure(failure, detail, at.file, at.line);
}

void stopRun(std::string_view message) { throw RunStop{std::string(message)}; }

RunEnd catchRunEnd(const std::function<void()>& steps) {
  try {
    try {
      steps();
    } catch (const std::bad_alloc&) {
      // Thrown inside a handler, this reaches only the outer try, whose RunFailure handler returns
      // it. The place reported is this line, not the allocation that failed.
      raiseFailure(Failure::NO_MEMORY);
    }
  } catch (const RunFailure& failure) {
    return failure;
  } catch (const RunStop& stop) {
    return stop;
  } catch (const RunBreak& breaking) {
    return breaking;
  } catch (const RunQuiet& quiet) {
    return quiet;
  } catch (const std::exception&) {
    return RunFailure{.number = INTERNAL_FAILURE, .where = {__builtin_FILE(), __builtin_LINE()}, .detail = {}};
  }
  return RunDone{};
}

Bytes failureReportRow(const RunFailure& failure) {
  const ReportRow row = reportRowOf(failure);
  // Copies only the part laid out: failure 14 takes 57 of the 64 bytes, 17 of text and 40 of
  // module and place.
  return Bytes(row.bytes, row.bytes + row.size);
}
