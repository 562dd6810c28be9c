// Writes the files of the demo archives: three songs of our own with their companions and
// a non-song file, as native files for cbmconvert to pack into DEMO.LNX, and DEMO.ARK
// packed here with the test-side archive builder.
//
// Usage: demo_files <folder>. Writes the native files and DEMO.ARK into <folder> and
// prints the native file names, one a line, in the archives' directory order.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/archive_builder.h"

namespace {

constexpr Byte CR = 13;
// PETSCII bytes the texts use beside letters, digits and punctuation.
constexpr Byte WHITE = 0x05, RED = 0x1C, YELLOW = 0x9E, CYAN = 0x9F;
constexpr Byte LINE = 0x60;   // horizontal line graphic
constexpr Byte BALL = 0x71;   // filled circle graphic
constexpr Byte POUND = 0x5C;  // pound sign

// One line of song text: ASCII capitals, digits and punctuation are PETSCII already;
// `before` puts colour codes or graphics in front.
Bytes textLine(const Bytes& before, const std::string& text, const Bytes& after = {}) {
  Bytes line = before;
  line.insert(line.end(), text.begin(), text.end());
  line.insert(line.end(), after.begin(), after.end());
  return line;
}

Bytes repeated(Byte b, std::size_t n) { return Bytes(n, b); }

// One voice section: `notes` two-byte commands of filler music, then the two bytes 01 4F
// that close every voice of a real song.
Bytes voice(std::size_t notes, Byte seed) {
  Bytes v;
  for (std::size_t i = 0; i < notes; ++i) {
    v.push_back(static_cast<Byte>(0x20 + (seed + i * 7) % 0x28));  // never 0x4F
    v.push_back(static_cast<Byte>(0x80 + (seed + i * 3) % 0x40));
  }
  v.push_back(0x01);
  v.push_back(0x4F);
  return v;
}

// A song file: load address 0, the three voice lengths, the voices, the text lines joined
// by carriage returns and ended by a 0 byte.
Bytes song(const std::vector<std::size_t>& notes, const std::vector<Bytes>& lines) {
  Bytes data = {0x00, 0x00};
  std::vector<Bytes> voices;
  for (std::size_t k = 0; k < 3; ++k) {
    voices.push_back(voice(notes[k], static_cast<Byte>(k * 11 + notes[k])));
    data.push_back(static_cast<Byte>(voices.back().size() & 0xFF));
    data.push_back(static_cast<Byte>(voices.back().size() >> 8));
  }
  for (const Bytes& v : voices) data.insert(data.end(), v.begin(), v.end());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) data.push_back(CR);
    data.insert(data.end(), lines[i].begin(), lines[i].end());
  }
  data.push_back(0);
  return data;
}

// A file that is not a song: a load address and some bytes.
Bytes loadable(Byte addressHigh, const std::string& text, std::size_t size) {
  Bytes data = {0x00, addressHigh};
  data.insert(data.end(), text.begin(), text.end());
  for (std::size_t i = 0; data.size() < size; ++i) data.push_back(static_cast<Byte>((i * 37) & 0xFF));
  return data;
}

struct DemoFile {
  std::string hostName;  // small letters: cbmconvert turns them into PETSCII capitals
  std::string c64Name;   // the name in the archive
  Bytes data;
};

std::vector<DemoFile> demoFiles() {
  // clang-format off
  const Bytes lighthouse =
      song({170, 150, 130}, {
                                textLine({YELLOW}, "     LIGHTHOUSE"),
                                textLine({WHITE}, "  A SLOW WALTZ IN THREE VOICES"),
                                textLine({CYAN}, "", repeated(LINE, 30)),
                                textLine({}, "RIGHT HALF IN LIGHTHOUSE.STR"),
                                textLine({}, "WRITTEN FOR THE MUSDIR DEMO"),
                            });
  const Bytes lighthouseRight = song({160, 140, 120}, {
                                                          textLine({YELLOW}, "     LIGHTHOUSE"),
                                                          textLine({WHITE}, "  (RIGHT HALF)"),
                                                      });
  const Bytes polka = song({60, 70, 50}, {
                                             textLine({RED}, "POLKA DOTS"),
                                             textLine({BALL, ' ', BALL, ' ', BALL}, "  A QUICK POLKA  ",
                                                      {BALL, ' ', BALL, ' ', BALL}),
                                             textLine({}, "SING ALONG: POLKA DOTS.WDS"),
                                         });
  const Bytes zebra = song({120, 110, 100}, {
                                                textLine({}, "ZEBRA RAG"),
                                                textLine({}, "\"STRIPES\" FOR ONE PIANO"),
                                                textLine({}, "TICKETS ", {POUND, '1'}),
                                            });
  // clang-format on
  Bytes words;
  for (const char* line : {"ONE AND TWO AND", "DOTS ON A DRESS", "THREE AND FOUR AND", "DANCE ON THE FLOOR"}) {
    words.insert(words.end(), line, line + std::string(line).size());
    words.push_back(CR);
  }
  words.push_back(0);
  // Not in name order, and companions both before and after their songs.
  return {
      {"zebra rag.mus", "ZEBRA RAG.MUS", zebra},
      {"lighthouse.str", "LIGHTHOUSE.STR", lighthouseRight},
      {"readme.prg", "README", loadable(0x08, "MUSDIR DEMO ARCHIVE: THREE SONGS AND THEIR COMPANIONS", 300)},
      {"polka dots.mus", "POLKA DOTS.MUS", polka},
      {"polka dots.wds", "POLKA DOTS.WDS", words},
      {"lighthouse.mus", "LIGHTHOUSE.MUS", lighthouse},
      {"lighthouse.pic", "LIGHTHOUSE.PIC", loadable(0x60, "", 1200)},
  };
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo_files <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::vector<ArchiveFile> archived;
  for (const DemoFile& file : demoFiles()) {
    if (!writeFile(folder + "/" + file.hostName, file.data)) {
      std::fprintf(stderr, "demo_files: cannot write %s\n", file.hostName.c_str());
      return 1;
    }
    archived.push_back(fileOf(file.c64Name, file.data));
    std::cout << file.hostName << '\n';
  }
  if (!writeFile(folder + "/DEMO.ARK", arkArchive(archived))) {
    std::fprintf(stderr, "demo_files: cannot write DEMO.ARK\n");
    return 1;
  }
  return 0;
}
