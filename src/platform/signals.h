// The one way this program sets a signal's handler, the fatal-signal path, and the pipe
// through which a handler wakes the key wait: handlers only set flags and write a byte
// there, and the main loop does the work.
#pragma once

#include <csignal>
#include <string_view>

// Installs handler (or SIG_DFL, SIG_IGN) for signal. Interrupted system calls are
// restarted, except the waits that return EINTR whatever the flags say (poll).
void setHandler(int signal, void (*handler)(int));
// True when the signal is ignored as the program found it (nohup, a background job of a
// shell without job control): such a signal stays ignored.
bool ignoredAtStart(int signal);

// From the first call on (once per process, from any thread), every signal whose default
// action ends the process, SIGINT and those ignored at the start apart, first removes the
// temporaries under way (temporaries.h) and runs the undo step set below, then takes the
// action it had before: the default, or a runtime's own handler (the sanitizers' for the
// faults), which the signal is passed on to.
void armFatalSignals();
// For a run without a break key (the command line): SIGINT, unless ignored at the start,
// takes the fatal-signal path too, and ends the process as it would have.
void armInterruptSignal();
// Ends the process by `signal` at its default action, as a filter ends when its reader
// goes away (SIGPIPE): the shell sees it end by that signal.
[[noreturn]] void endBySignal(int signal);
// For a program of threads (the command line), called before any other thread starts:
// the ending signals that are sent to the process (every fatal one but the program's own
// faults and aborts, and SIGINT, unless ignored at the start) are held on every thread
// and taken by a thread of their own, which closes the puts of temporary names, waits for
// those under way, removes the names still noted, runs the undo step and ends the
// process by the signal. False when no thread could be had: the signals stay on the
// handlers' path (armFatalSignals, armInterruptSignal).
bool takeEndingSignalsOnAThread();
// A line on standard error while the signal thread may end the process: written whole
// under the lock that the signal thread takes before its last wipe, so that no line
// comes after it.
void writeErrorLine(std::string_view text);
// The terminal's give-back, run on the fatal-signal path; async-signal-safe.
void setFatalSignalUndo(void (*undo)());

// Holds back every signal that can be held from this thread, for a step that must not be
// cut short (a temporary name given and taken away again); returns what was held before,
// for releaseSignals, when the held signals arrive. A program of more than one thread
// arms the fatal signals as well, since a signal may go to another thread.
sigset_t holdSignals();
void releaseSignals(const sigset_t& before);

// Opens the wake pipe once (both ends non-blocking); without it a signal is seen at the
// next key.
void openWakePipe();
// The end to poll for reading, or -1.
int wakeFd();
// Async-signal-safe: makes wakeFd readable.
void wakeMainLoop();
void drainWakePipe();
