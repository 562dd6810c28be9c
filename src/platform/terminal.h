// The terminal's own settings: saved at the start, raw mode for the run, and given back
// on every way out, signals included.
#pragma once

// Saves the settings of the terminal on inFd (if it is one), switches its input to raw
// mode (no echo, no canonical mode, no signals; the output settings are left alone and
// typed-ahead keys kept), and installs handlers that give the terminal back on every
// signal that ends the process (and on SIGTSTP, taking raw mode up again on SIGCONT); a
// signal ignored at the start stays ignored. outFd, if the console draws on it
// (drawsAnsiOn), receives the cursor restore sequences. SIGINT is
// ignored from here on (see allowBreak). A second call before restoreTerminal does nothing.
void startTerminal(int inFd, int outFd);
// Gives the terminal back as it was found; a second call does nothing. Also runs at exit
// and on std::terminate.
void restoreTerminal();
// True when standard input and standard output are both terminals.
bool bothTerminals();

// What the terminal's signals asked of the screen since the last call: a new size
// (SIGWINCH), or the whole screen drawn again after the process was stopped (SIGCONT).
// The handlers only set these and wake the key wait (wakeMainLoop).
struct TerminalChanges {
  bool resized = false;
  bool continued = false;
};
TerminalChanges takeTerminalChanges();
bool terminalChangesWaiting();
// The console has changed the cursor's shape: the way out gives the terminal's own back.
void noteCursorShaped();
