// A fresh directory under the system's temporary folder, removed with everything in it.
#pragma once

#include <string>
#include <vector>

#include "base/basics.h"

struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// The names of the files in the directory, sorted.
std::vector<std::string> filesIn(const TempDir& dir);
std::vector<std::string> filesIn(const std::string& folder);

void writeFileBytes(const std::string& path, const Bytes& bytes);
Bytes readFileBytes(const std::string& path);
bool fileExists(const std::string& path);
