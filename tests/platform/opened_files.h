// What the tests of opening the archive and the listing share: reading a descriptor whole,
// the names in a folder, a listing opened and dropped.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/io.h"
#include "platform/listing_place.h"
#include "support/temp_dir.h"
#include "support/text.h"

inline Bytes readAll(int fd) {
  Bytes all;
  Byte buffer[256];
  while (std::size_t got = readSome(fd, buffer)) all.insert(all.end(), buffer, buffer + got);
  return all;
}

// Opens the listing and drops it without writing: what a run that fails on the command
// line does.
inline void openAndDropListing(const std::string& dosName, const std::string& base) {
  OpenedListing opened = openListing(bytesOf(dosName), -1, base);
  discardListing(opened.place, opened.fd);
}

inline std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline void writeText(const std::string& path, const std::string& text) { writeFileBytes(path, bytesOf(text)); }
