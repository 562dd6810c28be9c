#include "platform/signals.h"

#include <atomic>
#include <new>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <chrono>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/io.h"
#include "platform/temporaries.h"

namespace {

int wakeRead = -1;
int wakeWrite = -1;

// Every signal whose default action ends the process. SIGINT is the break key's and
// SIGPIPE and SIGXFSZ are ignored, so they are not here. A debugger takes its traps
// before any handler sees them, so SIGTRAP is safe to take.
constexpr int FATAL_SIGNALS[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,   SIGALRM, SIGVTALRM,
                                 SIGPROF, SIGXCPU, SIGPWR,  SIGSYS,  SIGSTKFLT, SIGIO,   SIGTRAP,
                                 SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT};
// What each fatal signal did before the program's handler took it.
struct sigaction takenOver[NSIG];
std::atomic<void (*)()> fatalUndo{nullptr};

bool isFault(int signal) { return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL; }

void onFatalSignal(int signal, siginfo_t* info, void*) {
  removeTemporaries();
  if (void (*undo)() = fatalUndo.load()) undo();
  sigaction(signal, &takenOver[signal], nullptr);
  // A fault of the program's own comes again when the handler returns, now to the old
  // action; a signal that was sent (or a trap, which resumes behind its instruction) is
  // sent again, and arrives once this handler returns.
  if (!(isFault(signal) && info && info->si_code > 0)) raise(signal);
}

void takeFatal(int signal) {
  if (ignoredAtStart(signal)) return;
  struct sigaction action {};
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  action.sa_sigaction = onFatalSignal;
  sigaction(signal, &action, &takenOver[signal]);
}

void installFatalHandlers() {
  for (int signal : FATAL_SIGNALS) takeFatal(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) takeFatal(signal);
}

// Sent ending signals are taken by the signal thread; these stay with the thread that
// causes them: its faults, its abort, a bad system call, a trap.
bool isCausedByTheThread(int signal) {
  return isFault(signal) || signal == SIGABRT || signal == SIGSYS || signal == SIGTRAP;
}

// The ending signals for the signal thread.
sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  const auto take = [&set](int signal) {
    if (!isCausedByTheThread(signal) && !ignoredAtStart(signal)) sigaddset(&set, signal);
  };
  for (int signal : FATAL_SIGNALS) take(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) take(signal);
  take(SIGINT);
  return set;
}

// Held for each line on standard error, and for good by the signal thread from its wipe on.
std::timed_mutex errorLines;
// How long the signal thread waits for a line under way: one whole line, unless standard
// error is a pipe that nobody reads.
constexpr std::chrono::milliseconds LINE_WAIT{500};

// How long a signal waits for the puts under way: each is a few system calls, so this is
// only reached where a file system hangs.
constexpr int PUTS_WAIT_MS = 2000;

[[noreturn]] void takeEndingSignals(sigset_t set) {
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  (void)closePuts(PUTS_WAIT_MS);
  removeTemporaries();
  (void)errorLines.try_lock_for(LINE_WAIT);  // never let go: the process is ending
  if (void (*undo)() = fatalUndo.load()) undo();
  endBySignal(signal);  // the signal again, now to its default action
}

}  // namespace

void writeErrorLine(std::string_view text) {
  const std::lock_guard<std::timed_mutex> whole(errorLines);
  (void)writeEvery(STDERR_FILENO, text);
}

bool takeEndingSignalsOnAThread() {
  const sigset_t set = endingSignals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &set, &before);
  try {
    std::thread(takeEndingSignals, set).detach();
    return true;
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return false;
}

void armFatalSignals() {
  static std::once_flag armed;
  std::call_once(armed, installFatalHandlers);
}

void armInterruptSignal() {
  static std::once_flag armed;
  std::call_once(armed, [] { takeFatal(SIGINT); });
}

void setFatalSignalUndo(void (*undo)()) { fatalUndo.store(undo); }

sigset_t holdSignals() {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  return before;
}

void releaseSignals(const sigset_t& before) { pthread_sigmask(SIG_SETMASK, &before, nullptr); }

void setHandler(int signal, void (*handler)(int)) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = handler;
  sigaction(signal, &action, nullptr);
}

bool ignoredAtStart(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
         current.sa_handler == SIG_IGN;
}

void openWakePipe() {
  if (wakeRead >= 0) return;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wakeRead = ends[0];
  wakeWrite = ends[1];
}

int wakeFd() { return wakeRead; }

void wakeMainLoop() {
  if (wakeWrite < 0) return;
  const int saved = errno;
  const char mark = '!';
  ssize_t ignored = write(wakeWrite, &mark, 1);  // a full pipe already wakes
  (void)ignored;
  errno = saved;
}

void drainWakePipe() {
  if (wakeRead < 0) return;
  char sink[16];
  while (read(wakeRead, sink, sizeof sink) > 0) {
  }
}

void endBySignal(int signal) {
  // Held nowhere and at its default, so that raising it ends the process at once.
  setHandler(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal);
  std::_Exit(128 + signal);  // a signal whose default is to be ignored
}
