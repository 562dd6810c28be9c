// musdir: catalogues the songs in a C64 LNX or ARK archive. Takes no arguments, apart
// from a lone --help or --version.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/terminal.h"
#include "run/main_sequence.h"

namespace {

// Memory held back from the start for a run that runs out of it: the first allocation
// that fails hands it back before std::bad_alloc is thrown, so that the exception itself,
// the failure report and the terminal's restore still find memory.
constexpr std::size_t MEMORY_HELD_BACK_BYTES = 16 * 1024;
void* memoryHeldBack = nullptr;

void onOutOfMemory() {
  std::free(memoryHeldBack);
  memoryHeldBack = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

// Failure 14's report, laid out when the program is built: where memory runs out before
// the run can lay out a report of its own, this one is written as it stands.
constexpr ReportRow NO_MEMORY_REPORT = reportRowOf({numberOf(Failure::NO_MEMORY), {__builtin_FILE(), __LINE__}});

// Writes what it can of the bytes, with nothing that allocates.
void writeOut(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t put = write(STDOUT_FILENO, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
}

// The report as a run writes it, on a fresh row and ended by a line end, without the key
// prompt, which would need the memory that ran out.
void writeNoMemoryReport() {
  writeOut("\r\n", 2);
  writeOut(NO_MEMORY_REPORT.bytes, NO_MEMORY_REPORT.size);
  writeOut("\r\n", 2);
}

constexpr std::string_view USAGE =
    "Usage: musdir\n"
    "Lists the Sidplayer songs (.MUS) held in a Commodore 64 LNX or ARK archive.\n"
    "\n"
    "musdir takes no arguments: it asks for the name of an archive (a DOS name such\n"
    "as SONGS.LNX or TUNES.ARK), then for the format, S for one line per song or L\n"
    "for the first five lines of each song's text as well. It writes the listing\n"
    "beside the archive, named after it: SONGS.LS or SONGS.LL for SONGS.LNX,\n"
    "TUNES.AS or TUNES.AL for TUNES.ARK, with CR LF line ends in code page 437.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "The editing keys and the failure numbers are in man musdir.\n";

#ifndef MUSDIR_VERSION
#define MUSDIR_VERSION "unknown"
#endif
constexpr std::string_view VERSION = "musdir " MUSDIR_VERSION "\n";

// Prints to standard output as text, without any screen control. A write that fails
// (`musdir --help > /dev/full`) is reported, as other command-line tools do.
int printAndExit(std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = write(STDOUT_FILENO, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      std::fprintf(stderr, "musdir: write error: %s\n", std::strerror(put < 0 ? errno : EIO));
      return 1;
    }
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A lone --help or --version answers and ends; any other arguments are ignored, since
  // the program takes none.
  if (argc == 2) {
    const std::string_view only = argv[1];
    if (only == "--help") return printAndExit(USAGE);
    if (only == "--version") return printAndExit(VERSION);
  }
  // Without even the memory held back, nothing has been touched yet: the report is all
  // that is written.
  memoryHeldBack = std::malloc(MEMORY_HELD_BACK_BYTES);
  if (!memoryHeldBack) {
    writeNoMemoryReport();
    return 0;
  }
  std::set_new_handler(onOutOfMemory);
  // A closed output pipe, or a listing grown past the file size limit, fails its write
  // (the listing's with its failure report) instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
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
