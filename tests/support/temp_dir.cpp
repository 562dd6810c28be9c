/*
 * Ties a uniquely named directory to an object's lifetime and handles files by path; failed
 * creation, opening or writing throws, while errors in cleanup are dropped.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "musdir-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so `pattern` holds the real name only after this call.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> filesIn(const TempDir& dir) { return filesIn(dir.path); }

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Directory iteration has no set order.
  std::sort(names.begin(), names.end());
  return names;
}

void writeFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open shows up here too, since writing to a failed stream leaves it failed.
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) {
  std::error_code ignored;
  // The link itself is examined, not its target, so a dangling symlink counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}
