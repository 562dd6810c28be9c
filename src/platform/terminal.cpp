#include "platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/signals.h"

namespace {

// Everything the restore needs is prepared in startTerminal, so that a signal handler
// only has to call write(2) and tcsetattr(3).
termios savedSettings{};
termios rawSettings{};
int terminalFd = -1;
int outputFd = -1;
volatile std::sig_atomic_t rawActive = 0;     // the terminal is in raw mode
volatile std::sig_atomic_t cursorChanged = 0;  // the cursor may be hidden or reshaped
char restoreBytes[64];
std::size_t restoreLength = 0;
bool exitHooksInstalled = false;

void writeRestoreBytes() {
  std::size_t done = 0;
  while (done < restoreLength) {
    ssize_t n = write(outputFd, restoreBytes + done, restoreLength - done);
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
    writeRestoreBytes();
  }
  if (rawActive) {
    rawActive = 0;
    tcsetattr(terminalFd, TCSADRAIN, &savedSettings);
  }
}

void onFatalSignal(int signal) {
  giveBack();
  setHandler(signal, SIG_DFL);
  // The signal stays blocked while this handler runs; it ends the process on return.
  raise(signal);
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
  if (wasRaw) enterRaw();
  errno = saved;
}

// Continued after a stop that was not ours (SIGSTOP): the shell may have reset the
// terminal meanwhile.
void onContinue(int) {
  int saved = errno;
  if (rawActive) enterRaw();
  errno = saved;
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
  if (isatty(outFd) == 1) {
    const Bytes& bytes = cursorRestoreBytes();
    restoreLength = bytes.size() < sizeof restoreBytes ? bytes.size() : sizeof restoreBytes;
    std::memcpy(restoreBytes, bytes.data(), restoreLength);
    cursorChanged = 1;
  }

  if (isatty(inFd) == 1 && tcgetattr(inFd, &savedSettings) == 0) {
    rawSettings = savedSettings;
    cfmakeraw(&rawSettings);
    // Kept from the saved settings: a BREAK on the line (the Linux console's Break key)
    // then still raises SIGINT, which is how Ctrl-Break reaches the line editor.
    rawSettings.c_iflag |= savedSettings.c_iflag & BRKINT;
    rawSettings.c_cc[VMIN] = 1;
    rawSettings.c_cc[VTIME] = 0;
    if (tcsetattr(inFd, TCSAFLUSH, &rawSettings) == 0) rawActive = 1;
  }

  setHandler(SIGTERM, onFatalSignal);
  setHandler(SIGHUP, onFatalSignal);
  setHandler(SIGQUIT, onFatalSignal);
  setHandler(SIGTSTP, onStopSignal);
  setHandler(SIGCONT, onContinue);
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

bool bothTerminals() { return isatty(0) == 1 && isatty(1) == 1; }
