#include "platform/placed_listings.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

std::size_t slotOf(const std::vector<PlacedFile>& files, dev_t device, ino_t inode) {
  const std::size_t mask = files.size() - 1;
  std::size_t slot = static_cast<std::size_t>((inode * 0x9E3779B97F4A7C15ULL) ^ device) & mask;
  while (files[slot].used && !(files[slot].device == device && files[slot].inode == inode)) slot = (slot + 1) & mask;
  return slot;
}

// The table at least twice as long as `count` files, its files moved over.
void growTo(PlacedListings& placed, std::size_t count) {
  std::size_t length = 16;
  while (length < 2 * count) length *= 2;
  if (length <= placed.files.size()) return;
  std::vector<PlacedFile> files(length);
  for (const PlacedFile& file : placed.files)
    if (file.used) files[slotOf(files, file.device, file.inode)] = file;
  placed.files = std::move(files);
}

// The flags of the folder, through a descriptor that reads it where the one given cannot
// (one opened O_PATH). False where the folder has none to give.
bool folderFlagsOf(int folderFd, int& flags, int& err) {
  if (::ioctl(folderFd, FS_IOC_GETFLAGS, &flags) == 0) return true;
  err = errno;
  if (err != EBADF) return false;
  const int readable = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (readable < 0) return false;
  const bool got = ::ioctl(readable, FS_IOC_GETFLAGS, &flags) == 0;
  err = errno;
  ::close(readable);
  return got;
}

}  // namespace

void reservePlacedListings(PlacedListings& placed, std::size_t listings) {
  const std::lock_guard<std::mutex> hold(placed.lock);
  growTo(placed, listings);
}

std::optional<std::size_t> placedOwnerOf(PlacedListings& placed, dev_t device, ino_t inode) {
  const std::lock_guard<std::mutex> hold(placed.lock);
  if (placed.files.empty()) return std::nullopt;
  const PlacedFile& file = placed.files[slotOf(placed.files, device, inode)];
  if (!file.used || file.owner == SIZE_MAX) return std::nullopt;
  return file.owner;
}

void notePlaced(PlacedListings& placed, dev_t device, ino_t inode, std::size_t owner) {
  const std::lock_guard<std::mutex> hold(placed.lock);
  if (2 * (placed.used + 1) > placed.files.size()) growTo(placed, placed.used + 1);
  PlacedFile& file = placed.files[slotOf(placed.files, device, inode)];
  if (!file.used) ++placed.used;
  file = PlacedFile{.device = device, .inode = inode, .owner = owner, .used = true};
}

void forgetPlaced(PlacedListings& placed, dev_t device, ino_t inode) {
  const std::lock_guard<std::mutex> hold(placed.lock);
  if (placed.files.empty()) return;
  PlacedFile& file = placed.files[slotOf(placed.files, device, inode)];
  // The slot stays taken, so that the files past it are still found.
  if (file.used) file.owner = SIZE_MAX;
}

std::unique_lock<std::mutex> holdNameIn(PlacedListings& placed, int folderFd, const std::string& entry) {
  struct stat folder {};
  std::size_t key = 0;
  if (::fstat(folderFd, &folder) == 0) {
    key = static_cast<std::size_t>(folder.st_ino) * 31 + static_cast<std::size_t>(folder.st_dev);
    if (namesAreExactIn(folderFd)) key = key * 31 + std::hash<std::string>{}(entry);
  }
  return std::unique_lock<std::mutex>(placed.stripes[key % placed.stripes.size()]);
}

bool namesAreExactIn(int folderFd) {
  struct statfs system {};
  if (::fstatfs(folderFd, &system) != 0) return false;
  switch (static_cast<unsigned long>(system.f_type)) {
    case EXT4_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      break;
    default:
      return false;  // vfat, exfat, ntfs, a network share, FUSE, ...: it may fold names
  }
  int flags = 0;
  int err = 0;
  // A file system of these that has no folder flags at all (an old tmpfs) has none that
  // ignore case either.
  if (!folderFlagsOf(folderFd, flags, err)) return err == ENOTTY || err == EOPNOTSUPP;
  return (flags & FS_CASEFOLD_FL) == 0;
}
