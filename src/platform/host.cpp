/*
 * Answers questions about files and about the process's own limits with single system calls, and
 * keeps no state between them. The identity functions and makeFoldersBelow return an errno instead
 * of raising, and an identity is filled in only on success.
 */
#include "platform/host.h"

#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

FileIdentity identityIn(const struct stat& status) {
  return FileIdentity{.device = status.st_dev, .inode = status.st_ino, .folder = S_ISDIR(status.st_mode)};
}

}  // namespace

int identityOf(const std::string& path, FileIdentity& identity) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return errno;
  identity = identityIn(status);
  return 0;
}

int identityOfEntry(const std::string& folder, const std::string& entry, FileIdentity& identity) {
  struct stat status {};
  if (::lstat(pathIn(folder, entry).c_str(), &status) != 0) return errno;
  identity = identityIn(status);
  return 0;
}

int identityOfOpen(int fd, FileIdentity& identity) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return errno;
  identity = identityIn(status);
  return 0;
}

std::string pathIn(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

int makeFoldersBelow(const std::string& base, const std::string& below, std::string& failed) {
  std::string folder = base;
  // Empty parts are skipped: base "x" with below "a//b" makes x/a, then x/a/b. A refusal stops the
  // loop and leaves the folders made so far.
  for (std::size_t from = 0; from < below.size();) {
    std::size_t to = below.find('/', from);
    if (to == std::string::npos) to = below.size();
    if (to > from) {
      folder = pathIn(folder, below.substr(from, to - from));
      if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        failed = folder;
        return errno;
      }
    }
    from = to + 1;
  }
  return 0;
}

unsigned processorsToRunOn() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The call fails when the kernel's mask does not fit in cpu_set_t; the answer is then 1.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return 1;
}

std::size_t descriptorsToOpen() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  DIR* open = ::opendir("/proc/self/fd");
  if (!open) return SIZE_MAX;
  std::size_t used = 0;
  while (const dirent* entry = ::readdir(open))
    if (entry->d_name[0] != '.') ++used;
  ::closedir(open);
  if (used > 0) --used;  // the listing of /proc/self/fd itself
  // With a limit of 1024 and ten entries listed, used is 9 and 1015 remain. The limit can be
  // lowered below what is already open, and the unsigned subtraction would then wrap, hence the 0.
  return limit.rlim_cur > used ? static_cast<std::size_t>(limit.rlim_cur) - used : 0;
}

bool atFileSizeLimit(std::uint64_t size) {
  struct rlimit limit {};
  // A file exactly at the limit counts, since it cannot grow by another byte.
  return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size >= limit.rlim_cur;
}
