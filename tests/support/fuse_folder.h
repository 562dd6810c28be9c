// Folders on FUSE file systems, where the tools are installed and the system lets them
// mount: one that cannot make nameless files (no O_TMPFILE), a bindfs mount of a fresh
// folder; and one that ignores case, as a USB stick does, a fusefat mount of a small vfat
// image.
#pragma once

#include <string>

#include "support/temp_dir.h"

// A folder mounted in a fresh one of its own, unmounted at the end: `path` is empty when
// none could be mounted; `skipReason`, when set, says why the folder cannot serve, for
// GTEST_SKIP.
struct MountedFolder {
  TempDir dir;
  std::string path;
  std::string skipReason;
  MountedFolder() = default;
  ~MountedFolder();
  MountedFolder(const MountedFolder&) = delete;
  MountedFolder& operator=(const MountedFolder&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// A bindfs mount of a fresh folder: a folder that cannot make nameless files.
struct FuseFolder : MountedFolder {
  FuseFolder();
};

// A vfat folder: A.LL and a.LL name one file. Mounted with use_ino, so that a file has one
// inode whatever the case of the name it is reached by, as under the kernel's own vfat.
struct VfatFolder : MountedFolder {
  VfatFolder();
};
