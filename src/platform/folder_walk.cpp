#include "platform/folder_walk.h"

#include <cerrno>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/io.h"

namespace {

// How many folders of the path from the top to the folder at hand the walk holds open:
// enough that a walk down a deep tree opens each folder once, and few enough that no
// depth runs the descriptors out. A folder let go of is opened again, part by part, when
// the walk comes back to it.
constexpr std::size_t FOLDERS_HELD = 32;

int folderFlags(bool follow) { return O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW); }

// The path from the top to the folder at hand: level 0 is the top, level i the folder
// parts[i - 1] of level i - 1. Each level's descriptor is open, or -1 when it was let go.
struct Chain {
  bool follow = false;
  std::vector<std::string> parts;
  std::vector<int> fds;
  std::vector<FileIdentity> identities;  // of each level, for the loops of followed links
  std::vector<std::string> paths;        // of each level, for the messages
  std::size_t held = 0;                  // the levels whose descriptors are open
};

void holdLevel(Chain& chain, std::size_t level, int fd) {
  chain.fds[level] = fd;
  ++chain.held;
}

void letGoOfLevel(Chain& chain, std::size_t level) {
  if (chain.fds[level] < 0) return;
  ::close(chain.fds[level]);
  chain.fds[level] = -1;
  --chain.held;
}

// Lets go of the shallowest folders held (never the top, nor `keep` and the levels below
// it) while more than FOLDERS_HELD are.
void letGoOfShallowest(Chain& chain, std::size_t keep) {
  for (std::size_t level = 1; level < keep && chain.held > FOLDERS_HELD; ++level) letGoOfLevel(chain, level);
}

// The descriptor of the folder at `level`, opened again from the nearest level held.
// -1 with errno set.
int folderAt(Chain& chain, std::size_t level) {
  if (chain.fds[level] >= 0) return chain.fds[level];
  std::size_t from = level;
  while (chain.fds[from] < 0) --from;  // the top is always held
  for (std::size_t k = from + 1; k <= level; ++k) {
    const int fd = openAtRetrying(chain.fds[k - 1], chain.parts[k - 1].c_str(), folderFlags(chain.follow));
    if (fd < 0) return -1;
    holdLevel(chain, k, fd);
  }
  letGoOfShallowest(chain, level);
  return chain.fds[level];
}

// A folder that could not be opened or read.
WalkedFolder unreadFolder(const std::string& path, int err) {
  WalkedFolder folder;
  folder.path = path;
  folder.err = err;
  return folder;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string below;
  for (const std::string& part : parts) {
    if (!below.empty()) below += '/';
    below += part;
  }
  return below;
}

// The level whose folder is `identity`, when it is one of the chain's: a loop.
std::ptrdiff_t levelOf(const Chain& chain, const FileIdentity& identity) {
  for (std::size_t level = 0; level < chain.identities.size(); ++level)
    if (sameFile(chain.identities[level], identity)) return static_cast<std::ptrdiff_t>(level);
  return -1;
}

// What an entry of a folder is: a regular file, a folder, or neither (a link passed over,
// a device, a fifo, a name gone meanwhile).
enum class EntryKind { File, Folder, Other };

EntryKind kindOf(int folderFd, const dirent& entry, bool follow, FileIdentity& identity) {
  unsigned char type = entry.d_type;
  identity.inode = entry.d_ino;
  // A regular file's device is its folder's: only a folder can be a mount point.
  if (type == DT_UNKNOWN || (follow && type == DT_LNK)) {
    struct stat status {};
    if (::fstatat(folderFd, entry.d_name, &status, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Other;
    identity = FileIdentity{.device = status.st_dev, .inode = status.st_ino, .folder = S_ISDIR(status.st_mode)};
    type = S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_UNKNOWN;
  }
  if (type == DT_REG) return EntryKind::File;
  if (type == DT_DIR) return EntryKind::Folder;
  return EntryKind::Other;
}

// The folder at the chain's deepest level, with its regular files; its folders' names in
// `folders`.
void readFolder(Chain& chain, std::vector<WalkedFolder>& walked, std::vector<std::string>& folders) {
  const std::size_t level = chain.fds.size() - 1;
  const std::string& path = chain.paths[level];
  const int fd = folderAt(chain, level);
  const int listed = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
  if (!listing) {
    walked.push_back(unreadFolder(path, errno));
    if (listed >= 0) ::close(listed);
    return;
  }
  WalkedFolder folder;
  folder.path = path;
  folder.below = joined(chain.parts);
  folder.identity = chain.identities[level];
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (!entry) {
      folder.err = errno;
      break;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    FileIdentity identity;
    identity.device = folder.identity.device;
    const EntryKind kind = kindOf(fd, *entry, chain.follow, identity);
    if (kind == EntryKind::File) {
      folder.names.emplace_back(name);
      folder.identities.push_back(identity);
    } else if (kind == EntryKind::Folder) {
      folders.emplace_back(name);
    }
  }
  ::closedir(listing);
  walked.push_back(std::move(folder));
}

void walkBelow(Chain& chain, std::vector<WalkedFolder>& items) {
  std::vector<std::string> folders;
  readFolder(chain, items, folders);
  const std::size_t level = chain.fds.size() - 1;
  for (const std::string& name : folders) {
    const std::string path = pathIn(chain.paths[level], name);
    const int parent = folderAt(chain, level);
    const int fd = parent < 0 ? -1 : openAtRetrying(parent, name.c_str(), folderFlags(chain.follow));
    if (fd < 0) {
      // A link met here (or a folder become one since it was read) is no folder of the
      // walk: passed over in silence.
      if ((errno != ELOOP && errno != ENOTDIR) || chain.follow) items.push_back(unreadFolder(path, errno));
      continue;
    }
    FileIdentity identity;
    if (identityOfOpen(fd, identity) != 0) {
      items.push_back(unreadFolder(path, errno));
      ::close(fd);
      continue;
    }
    if (const std::ptrdiff_t above = levelOf(chain, identity); above >= 0) {
      WalkedFolder loop = unreadFolder(path, ELOOP);
      loop.loopTo = chain.paths[static_cast<std::size_t>(above)];
      items.push_back(std::move(loop));
      ::close(fd);
      continue;
    }
    chain.parts.push_back(name);
    chain.fds.push_back(-1);
    holdLevel(chain, chain.fds.size() - 1, fd);
    chain.identities.push_back(identity);
    chain.paths.push_back(path);
    letGoOfShallowest(chain, chain.fds.size() - 1);
    walkBelow(chain, items);
    letGoOfLevel(chain, chain.fds.size() - 1);
    chain.parts.pop_back();
    chain.fds.pop_back();
    chain.identities.pop_back();
    chain.paths.pop_back();
  }
}

}  // namespace

std::vector<WalkedFolder> walkFolder(const std::string& path, bool followLinks) {
  std::vector<WalkedFolder> items;
  Chain chain;
  chain.follow = followLinks;
  // The folder named on the command line is followed when it is a link.
  const int top = openAtRetrying(AT_FDCWD, path.c_str(), folderFlags(true));
  FileIdentity identity;
  if (top < 0 || identityOfOpen(top, identity) != 0) {
    items.push_back(unreadFolder(path, errno));
    if (top >= 0) ::close(top);
    return items;
  }
  chain.fds.push_back(-1);
  holdLevel(chain, 0, top);
  chain.identities.push_back(identity);
  chain.paths.push_back(path);
  try {
    walkBelow(chain, items);
  } catch (...) {
    for (const int fd : chain.fds)
      if (fd >= 0) ::close(fd);
    throw;
  }
  for (const int fd : chain.fds)
    if (fd >= 0) ::close(fd);
  return items;
}

int openFolderBelow(const std::string& top, const std::string& below, bool followLinks) {
  int fd = openAtRetrying(AT_FDCWD, top.c_str(), folderFlags(true));
  std::size_t from = 0;
  while (fd >= 0 && from < below.size()) {
    std::size_t slash = below.find('/', from);
    if (slash == std::string::npos) slash = below.size();
    const std::string part = below.substr(from, slash - from);
    from = slash + 1;
    const int next = openAtRetrying(fd, part.c_str(), folderFlags(followLinks));
    int err = errno;
    // A link opened as a folder without following it is "not a folder": say it is a link.
    struct stat status {};
    if (next < 0 && err == ENOTDIR && !followLinks &&
        ::fstatat(fd, part.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
      err = ELOOP;
    ::close(fd);
    fd = next;
    errno = err;
  }
  return fd;
}
