// musdir: catalogues the songs in C64 LNX and ARK archives. Without arguments it is the
// DOS program's dialogue; with any, the command line.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/io.h"
#include "platform/standard_descriptors.h"
#include "platform/terminal.h"
#include "command_line/command_line.h"
#include "command_line/report.h"
#include "dialogue/main_sequence.h"

namespace {

// Memory held back from the start for a run that runs out of it: the first allocation
// that fails hands it back before std::bad_alloc is thrown, so that the exception itself,
// the failure report and the terminal's restore still find memory.
constexpr std::size_t MEMORY_HELD_BACK_BYTES = 16 * 1024;
// Jobs on threads may run out at once: the memory is handed back by one of them only.
std::atomic<void*> memoryHeldBack = nullptr;

void onOutOfMemory() {
  std::free(memoryHeldBack.exchange(nullptr));
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

// Failure 14's report, laid out when the program is built: where memory runs out before
// the run can lay out a report of its own, this one is written as it stands.
constexpr ReportRow NO_MEMORY_REPORT = reportRowOf({numberOf(Failure::NO_MEMORY), {__builtin_FILE(), __LINE__}});

// The report as a run writes it, on a fresh row and ended by a line end, without the key
// prompt, which would need the memory that ran out. Written with nothing that allocates.
void writeNoMemoryReport() {
  constexpr Byte LINE_END[] = {'\r', '\n'};
  writeQuietly(STDOUT_FILENO, LINE_END);
  writeQuietly(STDOUT_FILENO, {reinterpret_cast<const Byte*>(NO_MEMORY_REPORT.bytes), NO_MEMORY_REPORT.size});
  writeQuietly(STDOUT_FILENO, LINE_END);
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing can be reported without them: a run that cannot have them writes nothing.
  if (!openClosedStandardDescriptors()) return argc > 1 ? EXIT_FAILED : 0;
  // Without even the memory held back, nothing has been touched yet: the report is all
  // that is written.
  memoryHeldBack = std::malloc(MEMORY_HELD_BACK_BYTES);
  if (!memoryHeldBack) {
    if (argc > 1) {
      writeError("musdir: out of memory\n");
      return EXIT_FAILED;
    }
    writeNoMemoryReport();
    return 0;
  }
  std::set_new_handler(onOutOfMemory);
  // A closed output pipe, or a listing grown past the file size limit, fails its write
  // (the listing's with its failure report) instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc > 1) {
    try {
      return runCommandLine(argc, argv);
    } catch (const std::bad_alloc&) {
      writeError("musdir: out of memory\n");
      return EXIT_FAILED;
    }
  }
  // Never destroyed, and held where the process ends: by the end of the run every file is
  // closed, and the memory goes with the process at once rather than piece by piece.
  static RunState* state = nullptr;
  try {
    state = new RunState;
    // The locale only tells a terminal's character set, and reading it costs more than a
    // small run: without a terminal it is not read.
    const bool utf8 = (isatty(STDIN_FILENO) == 1 || isatty(STDOUT_FILENO) == 1) && localeIsUtf8();
    state->keyboard = openKeyboard(STDIN_FILENO, utf8);
    startTerminal(STDIN_FILENO, STDOUT_FILENO);
    state->console = openConsole(STDOUT_FILENO, utf8, state->keyboard.utf8);
  } catch (const std::bad_alloc&) {
    // Too little memory to start the run: its report without the run's console, and the
    // terminal given back as it was found.
    writeNoMemoryReport();
    restoreTerminal();
    return 0;
  }
  try {
    runProgram(*state);
  } catch (const std::bad_alloc&) {
    // Too little memory even to write the run's own report or to end it: the report as
    // it stands, so that the run does not end in silence.
    writeNoMemoryReport();
    restoreTerminal();
  }
  return 0;  // every end exits with status 0
}
