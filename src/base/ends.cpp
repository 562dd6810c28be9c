#include "base/ends.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

void raiseFailure(Failure failure, const char* file, unsigned line) {
  throw RunFailure{numberOf(failure), {file, line}};
}

void stopRun(std::string_view message) { throw RunStop{std::string(message)}; }

RunEnd catchRunEnd(const std::function<void()>& steps) {
  try {
    try {
      steps();
    } catch (const std::bad_alloc&) {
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
    return RunFailure{INTERNAL_FAILURE, {__builtin_FILE(), __builtin_LINE()}};
  }
  return RunDone{};
}

bool isNumberedFailure(int number) {
  static constexpr int numbered[] = {2,  3,  4,  5,  6,  7,  9,  10, 11, 13, 14, 16, 19,
                                     20, 24, 25, 27, 39, 40, 61, 62, 63, 64};
  for (int n : numbered)
    if (n == number) return true;
  return (number >= 50 && number <= 59) || (number >= 67 && number <= 76);
}

Bytes failureText(int number) {
  if (number == INTERNAL_FAILURE) return bytesOf(INTERNAL_FAILURE_TEXT);
  if (!isNumberedFailure(number)) return bytesOf("Unprintable error");
  Bytes text = bytesOf(FAILURE_TEXT);
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02d", number);
  std::copy(digits, digits + 2, text.begin() + static_cast<std::ptrdiff_t>(FAILURE_TEXT.find("00")));
  return text;
}

Bytes failureLocation(CallSite where) {
  // The file part is a 16-bit hash of the source file's own name, so that it names the
  // same file whatever directory the build ran in.
  const char* name = where.file ? where.file : "";
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  unsigned hash = 0x811Cu;
  for (const char* p = name; *p; ++p) hash = ((hash ^ static_cast<unsigned char>(*p)) * 0x0193u) & 0xFFFFu;
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", hash & 0xFFFFu, where.line & 0xFFFFu);
  return bytesOf(text);
}

Bytes failureReportRow(const RunFailure& failure) {
  Bytes row = failureText(failure.number);
  for (std::string_view piece : {std::string_view(" in "), std::string_view("module "), MODULE_NAME,
                                 std::string_view(" at address ")})
    row.insert(row.end(), piece.begin(), piece.end());
  Bytes place = failureLocation(failure.where);
  row.insert(row.end(), place.begin(), place.end());
  return row;
}
