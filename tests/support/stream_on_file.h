// A block stream over a real file in a temporary directory, closed with it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>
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

// A block stream over a pipe that a thread of its own feeds `content` into, in pieces of
// the sizes `pieceAt(at)` gives for the byte at `at` (it may pause first), closed with it.
// What the stream leaves unread is read at the end, so that the feeder is never cut off.
struct StreamOnPipe {
  int fds[2] = {-1, -1};
  BlockStream stream;
  std::thread feeder;
  StreamOnPipe(const Bytes& content, const std::function<std::size_t(std::size_t)>& pieceAt) {
    if (::pipe(fds) != 0) return;
    feeder = std::thread([this, &content, pieceAt] {
      for (std::size_t at = 0; at < content.size();) {
        const std::size_t piece = std::min(content.size() - at, pieceAt(at));
        const ssize_t put = ::write(fds[1], content.data() + at, piece);
        if (put <= 0) break;
        at += static_cast<std::size_t>(put);
      }
      ::close(fds[1]);
    });
    stream = openBlockStream(fds[0]);
  }
  ~StreamOnPipe() {
    Byte rest[4096];
    while (stream.fd >= 0 && ::read(stream.fd, rest, sizeof rest) > 0) {
    }
    closeBlockStream(stream);
    if (feeder.joinable()) feeder.join();
  }
  StreamOnPipe(const StreamOnPipe&) = delete;
  StreamOnPipe& operator=(const StreamOnPipe&) = delete;
};

// How many of the file's bytes the stream has delivered, or passed over: where it reads
// next less what the read-ahead still holds, as far as the file goes. For a file, not a
// pipe.
inline std::size_t deliveredBytes(const BlockStream& stream) {
  const std::uint64_t size = static_cast<std::uint64_t>(::lseek(stream.fd, 0, SEEK_END));
  return static_cast<std::size_t>(std::min(stream.filePosition - (stream.bufferEnd - stream.bufferStart), size));
}
