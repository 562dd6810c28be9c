#include "platform/signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int wakeRead = -1;
int wakeWrite = -1;

}  // namespace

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
