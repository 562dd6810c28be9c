// The one way this program sets a signal's handler, and the pipe through which a handler
// wakes the key wait: handlers only set flags and write a byte there, and the main loop
// does the work.
#pragma once

// Installs handler (or SIG_DFL, SIG_IGN) for signal. Interrupted system calls are
// restarted, except the waits that return EINTR whatever the flags say (poll).
void setHandler(int signal, void (*handler)(int));
// True when the signal is ignored as the program found it (nohup, a background job of a
// shell without job control): such a signal stays ignored.
bool ignoredAtStart(int signal);

// Opens the wake pipe once (both ends non-blocking); without it a signal is seen at the
// next key.
void openWakePipe();
// The end to poll for reading, or -1.
int wakeFd();
// Async-signal-safe: makes wakeFd readable.
void wakeMainLoop();
void drainWakePipe();
