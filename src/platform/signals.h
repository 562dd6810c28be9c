// The one way this program sets a signal's handler.
#pragma once

// Installs handler (or SIG_DFL, SIG_IGN) for signal. Interrupted system calls are
// restarted, except the waits that return EINTR whatever the flags say (poll).
void setHandler(int signal, void (*handler)(int));
