// musdir: catalogues the songs in a C64 LNX or ARK archive. Takes no arguments.
#include <csignal>
#include <unistd.h>

#include "platform/terminal.h"
#include "run/main_sequence.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);  // a closed output pipe must not end the run early
  RunState state;
  state.keyboard = openKeyboard(STDIN_FILENO);
  startTerminal(STDIN_FILENO, STDOUT_FILENO);
  state.console = openConsole(STDOUT_FILENO);
  runProgram(state);
  return 0;  // every end exits with status 0
}
