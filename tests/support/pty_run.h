// The built program on a pseudo-terminal, as a user at a terminal meets it: keys go in
// on the master side, and what the program draws is read back through a terminal
// interpreter.
#pragma once

#include <functional>
#include <string>
#include <termios.h>
#include <vector>

#include "support/vt_screen.h"

struct PtyRun {
  int master = -1;
  int slave = -1;  // kept open by the test, to read the terminal's settings afterwards
  int pid = -1;
  VtScreen screen;
  termios before{};
  int exitStatus = -1;
  int signal = 0;
  // NAME=value settings for the program's environment, set before startPty.
  std::vector<std::string> environment;
};

// Starts `program` (musdir by default) in `directory` on a new pseudo-terminal of the
// given size, with TERM=xterm, in the C locale (LC_ALL, LC_CTYPE and LANG removed) unless
// run.environment sets one.
void startPty(PtyRun& run, const std::string& directory, int rows = 25, int columns = 80,
              const std::string& program = "");
void sendKeys(PtyRun& run, const std::string& bytes);
// Reads output until `done` holds for the screen or the time runs out; true when it held.
bool waitForScreen(PtyRun& run, const std::function<bool(const VtScreen&)>& done, int timeoutMs = 5000);
bool waitForText(PtyRun& run, const std::string& text, int timeoutMs = 5000);
// Waits for the program to end, reading the rest of its output; true when it exited.
bool waitForExit(PtyRun& run, int timeoutMs = 5000);
// The terminal's settings now, for comparison with `before`.
termios currentSettings(const PtyRun& run);
bool sameSettings(const termios& a, const termios& b);
void closePty(PtyRun& run);
