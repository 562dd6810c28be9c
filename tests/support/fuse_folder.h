// Folders on FUSE file systems, where the tools are installed and the system lets them
// mount: one that cannot make nameless files (no O_TMPFILE), a bindfs mount of a fresh
// folder; and one that ignores case, as a USB stick does, a fusefat mount of a small vfat
// image.
#pragma once

#include <string>

#include "support/temp_dir.h"

struct FuseFolder {
  TempDir dir;
  std::string path;        // the mounted folder, empty when none could be made
  std::string skipReason;  // why not, for GTEST_SKIP
  FuseFolder();
  ~FuseFolder();
  FuseFolder(const FuseFolder&) = delete;
  FuseFolder& operator=(const FuseFolder&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// A vfat folder: A.LL and a.LL name one file. Mounted with use_ino, so that a file has one
// inode whatever the case of the name it is reached by, as under the kernel's own vfat.
struct VfatFolder {
  TempDir dir;
  std::string path;        // the mounted folder, empty when none could be made
  std::string skipReason;  // why not, for GTEST_SKIP
  VfatFolder();
  ~VfatFolder();
  VfatFolder(const VfatFolder&) = delete;
  VfatFolder& operator=(const VfatFolder&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
};
