/*
 * Reads an index file with a python3 script and turns what the script prints into records. The
 * script is COMMON plus one of the two readers; it checks the file strictly and prints tagged
 * lines of tab-separated hex fields, which readWith splits, decodes and stores. Hex keeps tabs,
 * line feeds and other bytes of the values from being taken for separators. The field order in
 * both readers' emit calls and the indexes in readWith form one contract and must change together.
 */
#include "support/index_reader.h"

#include <sstream>
#include <unistd.h>

#include "support/process.h"

namespace {

// Each reader prints a line a record: "R" and the fields, each as the hex of its UTF-8
// bytes (path_bytes as the hex of the bytes its code points stand for, "-" when absent),
// separated by tabs; "H" and the header's fields; "END" after the last; or one line
// "ERROR" and what went wrong.
constexpr const char* COMMON = R"(
import sys
def h(s): return s.encode('utf-8').hex()
def emit(tag, fields): print(tag + '\t' + '\t'.join(fields))
def run(read):
    try:
        with open(sys.argv[1], encoding='utf-8', errors='strict', newline='') as f:
            data = f.read()
        read(data)
        print('END')
    except Exception as e:
        print('ERROR ' + type(e).__name__ + ': ' + str(e).replace('\n', ' '))
)";

// A missing key raises KeyError, which COMMON turns into an ERROR line. The test type(r[k]) is not
// int also refuses true and false, which isinstance would let pass as ints. Encoding path_bytes as
// latin-1 makes each code point up to 255 one byte and raises for a higher one.
constexpr const char* JSON_READER = R"(
import json
def read(data):
    if data and not data.endswith('\n'):
        raise ValueError('the last record has no line end')
    lines = data.split('\n')[:-1] if data else []
    for line in lines:
        r = json.loads(line)
        if not isinstance(r, dict): raise ValueError('not an object')
        for k in ('blocks', 'bytes'):
            if type(r[k]) is not int: raise ValueError(k + ' is no number')
        if not (isinstance(r['companions'], list) and isinstance(r['text'], list) and len(r['text']) == 5):
            raise ValueError('companions or text is no list of the right length')
        pb = r['path_bytes'].encode('latin-1').hex() if 'path_bytes' in r else '-'
        emit('R', [h(','.join(r.keys())), h(r['path']), pb, h(r['kind']), h(r['name']), h(r['file']),
                   h(str(r['blocks'])), h(str(r['bytes'])), h(' '.join(r['companions']))] +
                  [h(t) for t in r['text']] + [h(r['sha256'])])
run(read)
)";

// Emits the JSON reader's layout: the key list is left empty and path_bytes is always "-". Fields
// are looked up by their header names, so the order of the columns does not matter here, while a
// missing column raises. An empty file yields no header and no records, yet still ends in END.
constexpr const char* CSV_READER = R"(
import csv, io
def read(data):
    if data and not data.endswith('\r\n'):
        raise ValueError('the last record does not end in CR LF')
    rows = list(csv.reader(io.StringIO(data, newline=''), strict=True))
    if not rows: return
    emit('H', [h(f) for f in rows[0]])
    for row in rows[1:]:
        if len(row) != len(rows[0]): raise ValueError('a row of %d fields' % len(row))
        f = dict(zip(rows[0], row))
        emit('R', ['', h(f['path']), '-', h(f['kind']), h(f['name']), h(f['file']), h(f['blocks']),
                   h(f['bytes']), h(f['companions'])] + [h(f['text%d' % k]) for k in range(1, 6)] + [h(f['sha256'])])
run(read)
)";

// Two digits make one byte, so "4d55" becomes "MU"; an empty field stays empty.
std::string unhex(const std::string& hex) {
  std::string bytes;
  for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
  return bytes;
}

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  // getline yields nothing after a final tab, so an empty last field is added by hand: "R" and a
  // tab make two fields, not one. An empty sha256 would otherwise leave its record one field
  // short.
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

IndexReading readWith(const char* reader, const std::string& path) {
  IndexReading reading;
  // The script runs in "/", so path has to be absolute. env finds python3 on the PATH, which execv
  // itself does not search. With -c the script sees path as sys.argv[1].
  const ProcessResult run =
      runProgramIn("/", {}, "/usr/bin/env", 20000, {"python3", "-c", std::string(COMMON) + reader, path});
  std::stringstream out(run.output);
  for (std::string line; std::getline(out, line);) {
    if (line == "END") {
      reading.read = true;
      continue;
    }
    std::vector<std::string> fields = fieldsOf(line);
    if (fields.empty() || (fields[0] != "R" && fields[0] != "H")) {
      // Standard error comes through the same pipe, so an ERROR line and whatever python3 or env
      // complains of both end up here.
      reading.error += line + "\n";
      continue;
    }
    if (fields[0] == "H") {
      for (std::size_t k = 1; k < fields.size(); ++k) reading.header.push_back(unhex(fields[k]));
      continue;
    }
    // The tag, nine fields up to the companions, five text lines and the sha256: 1 + 9 + 5 + 1 =
    // 16.
    if (fields.size() != 16) {
      reading.error += "a record of " + std::to_string(fields.size()) + " fields\n";
      continue;
    }
    IndexRecord record;
    record.keys = unhex(fields[1]);
    record.path = unhex(fields[2]);
    // "-" is no hex, so an absent path_bytes stays apart from one that is there but empty.
    if (fields[3] != "-") record.pathBytes = unhex(fields[3]);
    record.kind = unhex(fields[4]);
    record.name = unhex(fields[5]);
    record.file = unhex(fields[6]);
    record.blocks = std::stoll(unhex(fields[7]));
    record.bytes = std::stoll(unhex(fields[8]));
    record.companions = unhex(fields[9]);
    for (std::size_t k = 0; k < 5; ++k) record.text[k] = unhex(fields[10 + k]);
    record.sha256 = unhex(fields[15]);
    reading.records.push_back(record);
  }
  // END alone is not enough: one stray line or one record of the wrong width fails the whole
  // reading. A run killed at its time limit prints no END and so fails as well.
  if (!reading.error.empty()) reading.read = false;
  return reading;
}

}  // namespace

bool havePython() { return ::access("/usr/bin/python3", X_OK) == 0 || ::access("/bin/python3", X_OK) == 0; }

IndexReading readJsonLinesIndex(const std::string& path) { return readWith(JSON_READER, path); }

IndexReading readCsvIndex(const std::string& path) { return readWith(CSV_READER, path); }

std::string describe(const IndexRecord& record) {
  std::string text = "{" + record.path + (record.pathBytes ? " [bytes " + *record.pathBytes + "]" : "") + " " +
                     record.kind + " '" + record.name + "' '" + record.file + "' " + std::to_string(record.blocks) +
                     " " + std::to_string(record.bytes) + " [" + record.companions + "]";
  for (const std::string& line : record.text) text += " |" + line;
  return text + " " + record.sha256 + "}";
}
