#include "platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <termios.h>
#include <unistd.h>

#include "platform/terminal_kind.h"
#include "platform/signals.h"

namespace {

// Everything the restore needs is prepared in startTerminal, so that a signal handler
// only has to call write(2) and tcsetattr(3).
termios savedSettings{};
termios rawSettings{};
int terminalFd = -1;
int outputFd = -1;
volatile std::sig_atomic_t rawActive = 0;      // the terminal is in raw mode
volatile std::sig_atomic_t cursorChanged = 0;  // the cursor may be hidden or reshaped
volatile std::sig_atomic_t shapeChanged = 0;   // the console has set the cursor's shape
// For the main loop: what the terminal's signals asked of the screen.
volatile std::sig_atomic_t sizeChanged = 0;
volatile std::sig_atomic_t continued = 0;
// The cursor shown, and after it the terminal's own shape: the shape is given back only
// when it was changed.
char restoreBytes[64];
std::size_t showLength = 0;
std::size_t restoreLength = 0;
bool exitHooksInstalled = false;

void writeRestoreBytes(std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = write(outputFd, restoreBytes + done, length - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

// Async-signal-safe: the cursor bytes, then the saved settings once they have drained.
void giveBack() {
  if (cursorChanged) {
    cursorChanged = 0;
    writeRestoreBytes(shapeChanged ? restoreLength : showLength);
    shapeChanged = 0;
  }
  if (rawActive) {
    rawActive = 0;
    tcsetattr(terminalFd, TCSADRAIN, &savedSettings);
  }
}

// Only the foreground job may change the terminal; a pty that is no controlling
// terminal has no job control at all.
bool mayTakeTerminal() {
  pid_t owner = tcgetpgrp(terminalFd);
  return owner == -1 || owner == getpgrp();
}

void enterRaw() {
  if (mayTakeTerminal() && tcsetattr(terminalFd, TCSADRAIN, &rawSettings) == 0) rawActive = 1;
}

void onContinue(int);

void onStopSignal(int signal) {
  int saved = errno;
  bool wasRaw = rawActive;
  bool hadCursor = cursorChanged;
  giveBack();
  setHandler(signal, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(signal);  // the process stops here until SIGCONT
  setHandler(signal, onStopSignal);
  cursorChanged = hadCursor;
  if (wasRaw) enterRaw();  // onContinue has run meanwhile and asked for the redraw
  errno = saved;
}

// Continued after any stop (also SIGSTOP, which is not ours): the shell may have reset
// the terminal and drawn over the screen meanwhile, so raw mode is taken again here and
// the main loop draws the whole screen again.
void onContinue(int) {
  int saved = errno;
  if (rawActive) enterRaw();
  continued = 1;
  wakeMainLoop();
  errno = saved;
}

void onResize(int) {
  sizeChanged = 1;
  wakeMainLoop();
}

[[noreturn]] void onTerminate() {
  giveBack();
  std::abort();
}

}  // namespace

void startTerminal(int inFd, int outFd) {
  if (rawActive || cursorChanged) return;  // already started
  terminalFd = inFd;
  outputFd = outFd;

  restoreLength = 0;
  showLength = 0;
  shapeChanged = 0;
  if (drawsAnsiOn(outFd)) {
    const Bytes& bytes = cursorRestoreBytes();
    restoreLength = bytes.size() < sizeof restoreBytes ? bytes.size() : sizeof restoreBytes;
    showLength = CURSOR_SHOW.size() < restoreLength ? CURSOR_SHOW.size() : restoreLength;
    std::memcpy(restoreBytes, bytes.data(), restoreLength);
    cursorChanged = 1;
  }

  if (isatty(inFd) == 1 && tcgetattr(inFd, &savedSettings) == 0) {
    // Only what the keyboard needs: every byte as typed (no translation of CR, no
    // Ctrl-S/Ctrl-Q flow control, no stripping of the eighth bit), no echo, no line mode,
    // no signals from keys. The output settings stay as found, so that a transcript piped
    // on to the same terminal still gets its line ends made there. BRKINT stays too: a
    // BREAK on the line (the Linux console's Break key) then still raises SIGINT, which is
    // how Ctrl-Break reaches the line editor.
    rawSettings = savedSettings;
    rawSettings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    rawSettings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    rawSettings.c_cc[VMIN] = 1;
    rawSettings.c_cc[VTIME] = 0;
    // Without flushing: keys typed ahead of the start are the user's first keys.
    if (tcsetattr(inFd, TCSADRAIN, &rawSettings) == 0) rawActive = 1;
  }

  // With nothing of the terminal's to give back, the signals keep their own actions: a
  // stop needs nothing undone first, and neither a continue nor a new window size has
  // a screen to draw again.
  if (rawActive || cursorChanged) {
    setFatalSignalUndo(giveBack);
    armFatalSignals();
    if (!ignoredAtStart(SIGTSTP)) setHandler(SIGTSTP, onStopSignal);
    setHandler(SIGCONT, onContinue);
    setHandler(SIGWINCH, onResize);
  }
  // Ctrl-C does nothing outside the name line, also when the terminal still turns it
  // into SIGINT because the input is redirected.
  setHandler(SIGINT, SIG_IGN);

  if (!exitHooksInstalled) {
    exitHooksInstalled = true;
    std::atexit(restoreTerminal);
    std::set_terminate(onTerminate);
  }
}

void restoreTerminal() { giveBack(); }

TerminalChanges takeTerminalChanges() {
  TerminalChanges changes;
  changes.resized = sizeChanged != 0;
  sizeChanged = 0;
  changes.continued = continued != 0;
  continued = 0;
  return changes;
}

bool terminalChangesWaiting() { return sizeChanged || continued; }

void noteCursorShaped() { shapeChanged = 1; }

bool bothTerminals() { return isatty(0) == 1 && isatty(1) == 1; }
