// The directory buffer and the cutters that take fields and records off its front.
#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "archive/block_stream.h"
#include "base/basics.h"
#include "base/catalogue_table.h"

// The bytes from `front` on are the buffer; cutting moves `front` rather than the bytes.
// They are held one way or the other: a copy of the buffer's own, or a view of the
// directory where the block stream holds it, valid only until the stream reads on. The
// directory is read whole before the stream reads on, and the buffer let go then.
struct DirectoryBuffer {
  std::variant<Bytes, std::span<const Byte>> held;
  std::size_t front = 0;
};

inline std::span<const Byte> directoryBytes(const DirectoryBuffer& buffer) {
  if (const auto* view = std::get_if<std::span<const Byte>>(&buffer.held)) return *view;
  return std::get<Bytes>(buffer.held);
}

constexpr Byte CARRIAGE_RETURN = 13;
// Names in a directory are padded with it; an entry's name has a space in its place.
constexpr Byte SHIFTED_SPACE = 0xA0;
constexpr std::size_t ARK_RECORD_SIZE = 28;
constexpr std::size_t ARK_SLOT_SIZE = 29;

// A name's shifted spaces made spaces, as an entry has them.
inline void unshiftSpaces(EntryName& name) {
  for (Byte& b : name) b = b == SHIFTED_SPACE ? Byte{' '} : b;
}

// What a directory's first fields say: how many blocks it takes and how many entries follow.
struct DirectoryHeader {
  std::int16_t directoryBlocks = 0;
  std::int16_t entryCount = 0;
};

// The number of bytes still in the buffer (from `front` on).
std::size_t bufferLength(const DirectoryBuffer& buffer);
// The directory's first block, seen where the stream holds it.
void startDirectory(BlockStream& stream, DirectoryBuffer& buffer);
// Appends blocks 2 to directoryBlocks (nothing for 1 or less); failure 5 when a block
// would make the buffer longer than 32,767 bytes, else as readBlock. A buffer seen where
// the stream holds it goes on being seen there when the stream holds the blocks right
// behind it, as it does for a file; else the buffer takes a copy.
void appendDirectoryBlocks(BlockStream& stream, DirectoryBuffer& buffer, std::int16_t directoryBlocks);
// The bytes up to the next carriage return, which is dropped, as a view into the buffer
// that stays valid until the buffer next grows; failure 5 when no carriage return is left.
std::span<const Byte> takeField(DirectoryBuffer& buffer);
// The next 28 bytes (fewer at the buffer's end), cut off with the byte after them, as a
// view into the buffer as takeField gives one.
std::span<const Byte> takeArkRecord(DirectoryBuffer& buffer);
