// A block stream over a real file in a temporary directory, closed with it.
#pragma once

#include <cstddef>
#include <fcntl.h>
#include <string>
#include <unistd.h>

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

// How many of the file's bytes the stream has delivered: where the file stands less what
// the read-ahead still holds. For a file, not a pipe.
inline std::size_t deliveredBytes(const BlockStream& stream) {
  return static_cast<std::size_t>(::lseek(stream.fd, 0, SEEK_CUR)) - (stream.bufferEnd - stream.bufferStart);
}
