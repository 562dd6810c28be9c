/*
 * Mounts bindfs and fusefat folders by running their command-line tools, and unmounts them again.
 * Each constructor makes its folders below dir, checks /dev/fuse and then runs its tools in order;
 * a step that fails sets skipReason and leaves path empty. Once a mount stands path is set, and
 * the destructor goes by path alone.
 */
#include "support/fuse_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs the program with its arguments and waits; true when it exited with 0.
bool ran(const char* program, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  // A program that cannot be started ends its child with 127, so a missing tool gives false just
  // as a failing one does.
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(program, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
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
  if (!ran("bindfs", {source, mounted})) {
    skipReason = "bindfs (a FUSE file system without O_TMPFILE) is not installed or cannot mount here";
    return;
  }
  path = mounted;
  const int fd = ::open(path.c_str(), O_TMPFILE | O_WRONLY, 0600);
  // Any result but EOPNOTSUPP makes the folder useless for its tests; path stays set, so the mount
  // is still undone.
  if (fd >= 0 || errno != EOPNOTSUPP) {
    if (fd >= 0) ::close(fd);
    skipReason = "this bindfs makes nameless files after all";
  }
}

VfatFolder::VfatFolder() {
  const std::string image = dir.file("stick.img");
  const std::string mounted = dir.file("mounted");
  std::filesystem::create_directory(mounted);
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    skipReason = "no /dev/fuse to mount a vfat image";
    return;
  }
  if (!ran("mkfs.vfat", {"-C", image, "4096"})) {
    skipReason = "mkfs.vfat (dosfstools) is not installed or cannot make an image here";
    return;
  }
  if (!ran("fusefat", {"-o", "rw+,use_ino", image, mounted})) {
    skipReason = "fusefat is not installed or cannot mount here";
    return;
  }
  path = mounted;
}

// This body runs before dir is destroyed, so the mount is detached before its folder goes.
MountedFolder::~MountedFolder() {
  if (path.empty()) return;
  if (!ran("fusermount", {"-u", path})) ::umount2(path.c_str(), MNT_DETACH);
}
