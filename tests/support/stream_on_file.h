// A block stream over a real file in a temporary directory, closed with it.
#pragma once

#include <fcntl.h>
#include <string>

#include "archive/block_stream.h"
#include "support/temp_dir.h"

struct StreamOnFile {
  TempDir dir;
  BlockStream stream;
  explicit StreamOnFile(const Bytes& content, const std::string& name = "A.LNX") {
    writeFileBytes(dir.file(name), content);
    stream = openBlockStream(::open(dir.file(name).c_str(), O_RDONLY));
  }
  ~StreamOnFile() { closeBlockStream(stream); }
  StreamOnFile(const StreamOnFile&) = delete;
  StreamOnFile& operator=(const StreamOnFile&) = delete;
};
