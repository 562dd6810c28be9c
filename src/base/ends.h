// The ways a run ends. Each is a thrown value, raised where the step fails and caught
// once, in the entry point, which writes what that end writes and closes the files.
// They stand outside the std::exception tree so that nothing else catches them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "base/basics.h"

// The failure numbers this program raises, named by what went wrong; the report prints
// the number.
enum class Failure : int {
  OUT_OF_RANGE = 5,         // a position or length out of range, or a byte string too long
  NUMBER_TOO_LARGE = 6,     // a directory value beyond 16 bits
  NO_CATALOGUE_MEMORY = 7,  // no memory for the catalogue
  CATALOGUE_SIZE = 9,       // fewer than 1 or more than 2,978 entries
  TYPE_MARK = 13,           // a directory value that its type mark does not fit
  NO_MEMORY = 14,           // the memory for byte strings is used up
  WRITE_FAULT = 25,         // the disk reports a fault while writing
  DISK_FAULT = 57,          // any other fault of the disk or device
  DISK_FULL = 61,           // a write stored fewer bytes than it was handed
  INPUT_ENDED = 62,         // the standard input ended in the name line
  BAD_NAME = 64,            // a file name the file system cannot take
  CANNOT_CREATE = 67,       // the directory is full, or the listing cannot be opened otherwise
  NO_DRIVE = 68,            // a drive that does not exist
  ACCESS_CONFLICT = 70,     // a sharing or lock conflict, or a write-protected disk
  NOT_READY = 71,           // the drive is not ready
  UNKNOWN_MEDIUM = 72,      // the medium is not recognised
  ACCESS_REFUSED = 75,      // any other refusal to open, read or write
  PATH_NOT_FOUND = 76,      // a path that cannot be found
};

constexpr int numberOf(Failure failure) { return static_cast<int>(failure); }

// What each failure means, in the words the command line prints behind its number
// ("Error 05: ..."): the one table of meanings, which every place that prints one reads.
struct FailureMeaning {
  Failure failure;
  std::string_view text;
};
constexpr FailureMeaning FAILURE_MEANINGS[] = {
    {Failure::OUT_OF_RANGE, "a length out of range"},
    {Failure::NUMBER_TOO_LARGE, "a directory number too large"},
    {Failure::NO_CATALOGUE_MEMORY, "not enough memory for the catalogue"},
    {Failure::CATALOGUE_SIZE, "a directory announcing no entries, or more than 2,978"},
    {Failure::TYPE_MARK, "a directory number with a type mark it does not fit"},
    {Failure::NO_MEMORY, "out of memory"},
    {Failure::WRITE_FAULT, "the disk reported a fault while writing"},
    {Failure::DISK_FAULT, "a fault of the disk or device"},
    {Failure::DISK_FULL, "the disk is full"},
    {Failure::INPUT_ENDED, "the input ended"},
    {Failure::BAD_NAME, "a name the file system cannot take"},
    {Failure::CANNOT_CREATE, "the listing cannot be created (folder full, too many open files)"},
    {Failure::NO_DRIVE, "a drive that does not exist"},
    {Failure::ACCESS_CONFLICT, "a locked file or a read-only file system"},
    {Failure::NOT_READY, "the drive is not ready"},
    {Failure::UNKNOWN_MEDIUM, "the medium is not recognised"},
    {Failure::ACCESS_REFUSED, "access refused"},
    {Failure::PATH_NOT_FOUND, "a path that cannot be found"},
};
// The meaning of a failure number from the table; "unprintable error" for any other.
constexpr std::string_view failureMeaning(int number) {
  for (const FailureMeaning& row : FAILURE_MEANINGS)
    if (numberOf(row.failure) == number) return row.text;
  return "unprintable error";
}

struct CallSite {
  const char* file;
  unsigned line;
};

// What a failure found, for the command line's one line about it: the system's error
// where a call of the system was refused, and which file that call was on; or what was
// found where, in words ("entry 3 ("FOO.MUS"): 193 blocks, more than 129"). Held in room of
// its own, so that raising a failure never allocates, also when memory is short.
enum class FailureFile : unsigned char { Unnamed, Archive, Listing };
struct FailureDetail {
  int systemError = 0;
  FailureFile file = FailureFile::Unnamed;
  char text[88]{};  // empty, or the words, ended by a zero
  // A listing's name that already holds the listing of another owner of this run (see
  // PlacedListings): that owner's number, else SIZE_MAX.
  std::size_t placedBy = SIZE_MAX;
};

// The words laid out as printf lays them out from `format` and `values`, cut to the room
// there is.
template <typename... Values>
FailureDetail failureFound(const char* format, Values... values) {
  FailureDetail detail;
  if constexpr (sizeof...(Values) == 0)
    std::snprintf(detail.text, sizeof detail.text, "%s", format);
  else
    std::snprintf(detail.text, sizeof detail.text, format, values...);
  return detail;
}
// A refusal of the system, errno `err`, on the archive or on the listing.
constexpr FailureDetail systemRefusal(int err, FailureFile file) {
  FailureDetail detail;
  detail.systemError = err;
  detail.file = file;
  return detail;
}

struct RunFailure {
  int number;
  CallSite where;
  FailureDetail detail{};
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

// The steps ran to their end.
struct RunDone {};

// How a run's steps ended: one of the thrown values, or RunDone.
using RunEnd = std::variant<RunDone, RunFailure, RunStop, RunBreak, RunQuiet>;

// Runs the steps and catches every way they can end, in this one place: the thrown ends
// as they are; memory running out as failure 14, wherever it ran out; any other exception
// as INTERNAL_FAILURE. The entry point, the tests and the fuzzers all end runs through it.
RunEnd catchRunEnd(const std::function<void()>& steps);

// A numbered failure's text: its two zeros become the number in two digits, a leading
// zero below 10.
constexpr std::string_view FAILURE_TEXT = "Error 00 occurred";
constexpr std::string_view INTERNAL_FAILURE_TEXT = "Internal error";
constexpr std::string_view MODULE_NAME = "MUSDIR  ";
// The two stops' messages: a name that is no archive's, an LNX archive without its lead-in.
constexpr std::string_view INVALID_NAME_TEXT = "Invalid filename.";
constexpr std::string_view NO_LEAD_IN_TEXT = "Error in file";
constexpr std::string_view BREAK_TEXT = "*Break*";
constexpr std::string_view KEY_PROMPT = "Hit any key to return to system";

[[noreturn]] void raiseFailure(Failure failure, const char* file = __builtin_FILE(),
                               unsigned line = __builtin_LINE());
// The same for a place that a caller passed down.
[[noreturn]] void raiseFailure(Failure failure, CallSite at);
[[noreturn]] void raiseFailure(Failure failure, const FailureDetail& detail, const char* file = __builtin_FILE(),
                               unsigned line = __builtin_LINE());
[[noreturn]] void raiseFailure(Failure failure, const FailureDetail& detail, CallSite at);
[[noreturn]] void stopRun(std::string_view message);

constexpr bool isNumberedFailure(int number) {
  constexpr int numbered[] = {2, 3, 4, 5, 6, 7, 9, 10, 11, 13, 14, 16, 19, 20, 24, 25, 27, 39, 40, 61, 62, 63, 64};
  for (int n : numbered)
    if (n == number) return true;
  return (number >= 50 && number <= 59) || (number >= 67 && number <= 76);
}

// The report's row laid out in room of its own, without allocating, so that it can also be
// laid out before the run: for an end that finds no memory to lay one out. The row is the
// failure text, " in module MUSDIR   at address " and the place of the failing call as
// XXXX:XXXX, a number for the source file and then the line.
struct ReportRow {
  char bytes[64]{};
  std::size_t size = 0;
  std::size_t textSize = 0;  // the failure text's length
  std::size_t placeAt = 0;   // where the place begins
};

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

constexpr ReportRow reportRowOf(const RunFailure& failure) {
  ReportRow row;
  const auto put = [&row](std::string_view text) {
    for (char c : text) row.bytes[row.size++] = c;
  };
  if (failure.number == INTERNAL_FAILURE) {
    put(INTERNAL_FAILURE_TEXT);
  } else if (!isNumberedFailure(failure.number)) {
    put("Unprintable error");
  } else {
    const std::size_t digits = FAILURE_TEXT.find("00");
    put(FAILURE_TEXT);
    row.bytes[digits] = static_cast<char>('0' + failure.number / 10 % 10);
    row.bytes[digits + 1] = static_cast<char>('0' + failure.number % 10);
  }
  row.textSize = row.size;
  put(" in module ");
  put(MODULE_NAME);
  put(" at address ");
  row.placeAt = row.size;
  // The file part is a 16-bit hash of the source file's own name, so that it names the
  // same file whatever directory the build ran in.
  const char* name = failure.where.file ? failure.where.file : "";
  for (const char* p = name; *p; ++p)
    if (*p == '/') name = p + 1;
  unsigned hash = 0x811Cu;
  for (const char* p = name; *p; ++p) hash = ((hash ^ static_cast<unsigned char>(*p)) * 0x0193u) & 0xFFFFu;
  const auto putHex = [&row](unsigned value) {
    for (int shift = 12; shift >= 0; shift -= 4) row.bytes[row.size++] = HEX_DIGITS[(value >> shift) & 0xFu];
  };
  putHex(hash);
  row.bytes[row.size++] = ':';
  putHex(failure.where.line & 0xFFFFu);
  return row;
}

// The report's row: text, " in module MUSDIR   at address XXXX:XXXX".
Bytes failureReportRow(const RunFailure& failure);
