// A folder on a file system that cannot make nameless files (no O_TMPFILE): a bindfs
// (FUSE) mount of a fresh folder, where bindfs is installed and the system lets it mount.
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
