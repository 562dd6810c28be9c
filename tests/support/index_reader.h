// The index read back by real readers: python3's json and csv modules, run as a process
// over the index's file. Each reader is strict: a line that is not one JSON object, a
// string with a raw control character, bytes that are not UTF-8 or a CSV row of the
// wrong width fail the whole reading.
#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct IndexRecord {
  std::string keys;  // JSON: the object's keys in their order, joined by commas
  std::string path;
  std::optional<std::string> pathBytes;  // JSON: the bytes "path_bytes" carries, when there
  std::string kind;
  std::string name;
  std::string file;
  long long blocks = 0;
  long long bytes = 0;
  std::string companions;  // joined by a space, as the CSV field holds them
  std::array<std::string, 5> text;
  std::string sha256;
  bool operator==(const IndexRecord&) const = default;
};

struct IndexReading {
  bool read = false;                // the reader took the whole file
  std::string error;                // else what it said
  std::vector<std::string> header;  // CSV: the header row
  std::vector<IndexRecord> records;
};

// Whether python3 is there to read with (the tests skip otherwise).
bool havePython();
IndexReading readJsonLinesIndex(const std::string& path);
IndexReading readCsvIndex(const std::string& path);
// A readable line for a failing comparison.
std::string describe(const IndexRecord& record);
inline void PrintTo(const IndexRecord& record, std::ostream* out) { *out << describe(record); }
