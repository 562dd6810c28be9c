// musdir: catalogues the songs in a C64 LNX or ARK archive. Takes no arguments.
#include <csignal>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/terminal.h"
#include "run/main_sequence.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);  // a closed output pipe must not end the run early
  RunState state;
  const bool utf8 = localeIsUtf8();
  state.keyboard = openKeyboard(STDIN_FILENO, utf8);
  startTerminal(STDIN_FILENO, STDOUT_FILENO);
  state.console = openConsole(STDOUT_FILENO, utf8);
  runProgram(state);
  return 0;  // every end exits with status 0
}
