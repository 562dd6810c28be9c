#include "support/song_builder.h"

Bytes songData(const std::vector<std::string>& lines, std::size_t size) {
  Bytes text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text.push_back(13);
    text.insert(text.end(), lines[i].begin(), lines[i].end());
  }
  text.push_back(0);
  const std::size_t fixed = 8 + text.size();
  const std::size_t voices = size > fixed + 3 ? size - fixed : 3;
  const std::size_t v1 = voices / 3, v2 = voices / 3, v3 = voices - v1 - v2;
  Bytes song = {0x00, 0x00,
                static_cast<Byte>(v1 & 0xFF), static_cast<Byte>(v1 >> 8),
                static_cast<Byte>(v2 & 0xFF), static_cast<Byte>(v2 >> 8),
                static_cast<Byte>(v3 & 0xFF), static_cast<Byte>(v3 >> 8)};
  for (std::size_t i = 0; i + 1 < voices; ++i) song.push_back(static_cast<Byte>(0x10 + i % 0x30));  // no O among them
  song.push_back('O');
  song.insert(song.end(), text.begin(), text.end());
  return song;
}
