/*
 * Reads the records by searching for quoted keys in the file's text, with one position moving
 * forward through it. Each record must therefore hold "file" before its other keys, and its values
 * no escaped quotes.
 */
#include "support/expected_songs.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// The quoted value behind "key" from `at` on; `at` moves behind it, or to npos when the key
// is not found.
std::string quotedAfter(const std::string& json, std::size_t& at, const std::string& key) {
  at = json.find("\"" + key + "\"", at);
  if (at == std::string::npos) return "";
  at = json.find(':', at) + 1;
  const std::size_t open = json.find('"', at);
  const std::size_t close = json.find('"', open + 1);
  at = close + 1;
  return json.substr(open + 1, close - open - 1);
}

// Takes the position by value, so the caller's stays put and the two numbers may stand in either
// order after "file".
int numberAfter(const std::string& json, std::size_t at, const std::string& key) {
  at = json.find("\"" + key + "\"", at);
  return std::stoi(json.substr(json.find(':', at) + 1));
}

}  // namespace

std::map<std::string, ExpectedSong> readExpectedSongs(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string json = text.str();
  std::map<std::string, ExpectedSong> songs;
  std::size_t at = 0;
  for (;;) {
    const std::string file = quotedAfter(json, at, "file");
    // An unreadable file leaves the text empty, so the first search already ends the loop.
    if (at == std::string::npos) break;
    ExpectedSong expected;
    expected.blocks = numberAfter(json, at, "blocks");
    expected.lastBlockBytes = numberAfter(json, at, "lastBlockBytes");
    at = json.find("\"lines_hex\"", at);
    at = json.find('[', at);
    // Takes exactly MAX_TEXT_LINES strings; a shorter list would run on into the next record.
    for (auto& line : expected.linesHex) {
      const std::size_t open = json.find('"', at);
      const std::size_t close = json.find('"', open + 1);
      line = json.substr(open + 1, close - open - 1);
      at = close + 1;
    }
    songs[file] = expected;
  }
  return songs;
}

std::string hexOf(std::span<const Byte> bytes) {
  std::string hex;
  // Two digits and the terminating zero.
  char digits[3];
  for (Byte b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    hex += digits;
  }
  return hex;
}
