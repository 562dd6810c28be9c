#include "platform/folder_walk.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host.h"
#include "platform/io.h"

std::vector<FolderItem> walkFolder(const std::string& path) {
  std::vector<FolderItem> items;
  std::vector<std::string> folders{path};
  bool top = true;
  while (!folders.empty()) {
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    // The folder named on the command line is followed when it is a link; a folder met
    // in the walk is not (O_NOFOLLOW), also when it became a link since it was listed.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (top ? 0 : O_NOFOLLOW);
    top = false;
    const int fd = openAtRetrying(AT_FDCWD, folder.c_str(), flags);
    if (fd < 0) {
      // A link met here is no folder of the walk: passed over in silence.
      if (errno != ELOOP) items.push_back({folder, errno});
      continue;
    }
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
      items.push_back({folder, errno});
      ::close(fd);
      continue;
    }
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(listing);
      if (!entry) {
        if (errno != 0) items.push_back({folder, errno});
        break;
      }
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat status;
        if (::fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        type = S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_LNK;
      }
      if (type == DT_REG)
        items.push_back({pathIn(folder, name), 0});
      else if (type == DT_DIR)
        folders.push_back(pathIn(folder, name));
    }
    ::closedir(listing);
  }
  return items;
}
