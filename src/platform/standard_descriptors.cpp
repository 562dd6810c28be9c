#include "platform/standard_descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool openClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, since those below it are open.
    int opened;
    do opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
    while (opened < 0 && errno == EINTR);
    if (opened != fd) {
      if (opened >= 0) ::close(opened);
      return false;
    }
  }
  return true;
}
