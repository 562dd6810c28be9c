// Reads a whole directory the way a run does: the first block, the header reader of the
// kind's row, the other directory blocks, then every entry in order, one at a time.
#pragma once

#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/block_stream.h"
#include "archive/kinds.h"
#include "catalogue/entries.h"

struct DirectoryRead {
  DirectoryHeader header;
  std::vector<CatalogueEntry> entries;  // as many as were read
};

// Fills `read` as far as it gets, so that a test can look at it after a failure.
inline void readDirectory(BlockStream& stream, ArchiveKind kind, DirectoryRead& read) {
  DirectoryBuffer buffer;
  startDirectory(stream, buffer);
  const DirectoryReader& reader = kindRow(kind).directory;
  read.header = reader.readHeader(buffer);
  appendDirectoryBlocks(stream, buffer, read.header.directoryBlocks);
  for (int i = 0; i < read.header.entryCount; ++i) {
    CatalogueEntry& entry = read.entries.emplace_back();  // kept half-filled when a field fails
    reader.readEntries(buffer, {&entry, 1});
  }
}

// A stream on the file at `path`, which the caller closes.
inline BlockStream openStreamOn(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return openBlockStream(fd);
}

// The name without its trailing spaces, as text.
inline std::string trimmedName(const CatalogueEntry& entry) {
  std::string name(entry.name.begin(), entry.name.end());
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}
