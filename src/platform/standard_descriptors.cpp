#include "platform/standard_descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/io.h"

bool openClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, since those below it are open.
    const int opened = openAtRetrying(AT_FDCWD, "/dev/null", O_RDWR | O_NOCTTY);
    if (opened != fd) {
      if (opened >= 0) ::close(opened);
      return false;
    }
  }
  return true;
}
