/*
 * Builds the text of a numbered failure on demand, and lays out one such text as a constant, so
 * that reporting it takes no allocation.
 */
#include "command_line/outcome.h"

#include <cstdio>

#include "base/ends.h"

std::string numberedFailureText(int number, std::string_view found) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%02d", number);
  return "Error " + std::string(digits) + ": " + std::string(found.empty() ? failureMeaning(number) : found);
}

namespace {

constexpr char NO_MEMORY_DIGITS[] = {'0' + numberOf(Failure::NO_MEMORY) / 10,
                                     '0' + numberOf(Failure::NO_MEMORY) % 10};
constexpr std::string_view NO_MEMORY_MEANING = failureMeaning(numberOf(Failure::NO_MEMORY));

// "Error 14: " and its meaning, put together once, before main.
struct NoMemoryText {
  // The fixed part takes 6 + 2 + 2 = 10 characters, so 16 leaves room to spare; `size` counts what
  // was written, and the view below ends there, before the zeros left over.
  char text[16 + NO_MEMORY_MEANING.size()]{};
  std::size_t size = 0;
  constexpr NoMemoryText() {
    for (const char c : std::string_view("Error ")) text[size++] = c;
    for (const char c : NO_MEMORY_DIGITS) text[size++] = c;
    for (const char c : std::string_view(": ")) text[size++] = c;
    for (const char c : NO_MEMORY_MEANING) text[size++] = c;
  }
};
constexpr NoMemoryText NO_MEMORY_LAID_OUT{};

}  // namespace

const std::string_view NO_MEMORY_TEXT{NO_MEMORY_LAID_OUT.text, NO_MEMORY_LAID_OUT.size};

