/*
 * Mounts one fresh folder onto another with bindfs, then tries to make a nameless file there to
 * learn whether the mount really refuses it. Each way of falling short sets skipReason, while path
 * alone tells the destructor whether there is a mount to undo.
 */
#include "support/fuse_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the program with its arguments and waits; true when it exited with 0.
bool ran(const char* program, const std::string& a, const std::string& b = "") {
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (b.empty())
      ::execlp(program, program, a.c_str(), static_cast<char*>(nullptr));
    else
      ::execlp(program, program, a.c_str(), b.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A program that cannot be started exits with 127 and so counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

FuseFolder::FuseFolder() {
  const std::string source = dir.file("source");
  const std::string mounted = dir.file("mounted");
  std::filesystem::create_directory(source);
  std::filesystem::create_directory(mounted);
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    skipReason = "no /dev/fuse to mount a file system without O_TMPFILE";
    return;
  }
  if (!ran("bindfs", source, mounted)) {
    skipReason = "bindfs (a FUSE file system without O_TMPFILE) is not installed or cannot mount here";
    return;
  }
  // Set before the probe, so the mount is undone even when skipReason gets set below.
  path = mounted;
  const int fd = ::open(path.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd >= 0 || errno != EOPNOTSUPP) {
    if (fd >= 0) ::close(fd);
    skipReason = "this bindfs makes nameless files after all";
  }
}

FuseFolder::~FuseFolder() {
  if (path.empty()) return;
  // Runs before the member dir is destroyed; the fallback detaches the mount even while it is
  // busy.
  if (!ran("fusermount", "-u", path)) ::umount2(path.c_str(), MNT_DETACH);
}
