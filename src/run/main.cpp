// musdir: catalogues the songs in a C64 LNX or ARK archive. Takes no arguments.
#include <csignal>
#include <cstdlib>
#include <new>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/terminal.h"
#include "run/main_sequence.h"

namespace {

// Memory held back from the start for a run that runs out of it: the first allocation
// that fails hands it back before std::bad_alloc is thrown, so that the exception itself,
// the failure report and the terminal's restore still find memory.
constexpr std::size_t RESERVE_BYTES = 16 * 1024;
void* reserve = nullptr;

void onOutOfMemory() {
  std::free(reserve);
  reserve = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

int main() {
  // Not even the reserve: nothing has been touched yet, and the run ends quietly.
  reserve = std::malloc(RESERVE_BYTES);
  if (!reserve) return 0;
  std::set_new_handler(onOutOfMemory);
  // A closed output pipe, or a listing grown past the file size limit, fails its write
  // (the listing's with its failure report) instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    // Never destroyed: by the end of the run every file is closed, and the memory goes
    // with the process at once rather than piece by piece.
    static RunState& state = *new RunState;
    // The locale only tells a terminal's character set, and reading it costs more than a
    // small run: without a terminal it is not read.
    const bool utf8 = (isatty(STDIN_FILENO) == 1 || isatty(STDOUT_FILENO) == 1) && localeIsUtf8();
    state.keyboard = openKeyboard(STDIN_FILENO, utf8);
    startTerminal(STDIN_FILENO, STDOUT_FILENO);
    state.console = openConsole(STDOUT_FILENO, utf8, state.keyboard.utf8);
    runProgram(state);
  } catch (const std::bad_alloc&) {
    // Too little memory to start the run, or to write its report: the run ends quietly
    // and the terminal is given back as it was found.
    restoreTerminal();
  }
  return 0;  // every end exits with status 0
}
