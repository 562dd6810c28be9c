/*
 * Builds song files as bytes for tests: songData fills in a consistent SongFile, and songFileBytes
 * writes its fields out unchecked.
 */
#include "support/song_builder.h"

Bytes songFileBytes(const SongFile& song) {
  Bytes bytes = {static_cast<Byte>(song.loadAddress & 0xFF), static_cast<Byte>((song.loadAddress >> 8) & 0xFF)};
  for (int length : song.voiceLengths) {
    bytes.push_back(static_cast<Byte>(length & 0xFF));
    bytes.push_back(static_cast<Byte>((length >> 8) & 0xFF));
  }
  bytes.insert(bytes.end(), song.voices.begin(), song.voices.end());
  bytes.insert(bytes.end(), song.text.begin(), song.text.end());
  return bytes;
}

Bytes songData(const std::vector<std::string>& lines, std::size_t size) {
  SongFile song;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) song.text.push_back(13);
    song.text.insert(song.text.end(), lines[i].begin(), lines[i].end());
  }
  song.text.push_back(0);
  const std::size_t fixed = 8 + song.text.size();
  // The 8 header bytes and the text are fixed; the voices take the rest, at least one byte each.
  // For the line "AB" and size 20, fixed is 11 and voices 9. Comparing first keeps the unsigned
  // subtraction from wrapping.
  const std::size_t voices = size > fixed + 3 ? size - fixed : 3;
  // The last voice takes the remainder: 10 bytes split into 3, 3 and 4.
  const std::size_t v1 = voices / 3, v2 = voices / 3, v3 = voices - v1 - v2;
  song.voiceLengths = {static_cast<int>(v1), static_cast<int>(v2), static_cast<int>(v3)};
  for (std::size_t i = 0; i + 1 < voices; ++i)
    song.voices.push_back(static_cast<Byte>(0x10 + i % 0x30));  // no O among them
  song.voices.push_back('O');
  return songFileBytes(song);
}
