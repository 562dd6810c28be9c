// Types every subsystem shares: byte strings, 16-bit arithmetic, the run's choices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

using Byte = std::uint8_t;
// A byte string: 0 to MAX_BYTES bytes, compared as unsigned values. Functions take byte
// strings in as std::span<const Byte> and give them out as Bytes; room that a call fills
// in place (a read, a number laid out by hand) is a std::span<Byte>.
using Bytes = std::vector<Byte>;

constexpr std::size_t MAX_BYTES = 32767;

// Room for bytes that the kernel copies in bulk (reads of the archive, writes of the
// listing), starting on a cache line: on some processors a read into memory that does not
// start on one is several times slower. Left uninitialised when made by plain new.
constexpr std::size_t IO_ALIGNMENT = 64;
template <std::size_t N>
struct alignas(IO_ALIGNMENT) IoBuffer {
  Byte bytes[N];
};

// How a listing's lines are laid out: a line a song, or a group of six lines with its text.
enum class ListingLayout { Short, Long };
// The layout's letter, last in a listing's name.
constexpr char layoutLetter(ListingLayout layout) { return layout == ListingLayout::Long ? 'L' : 'S'; }

Bytes bytesOf(std::string_view text);

// The one place where 16-bit values wrap around in two's complement, on purpose.
std::int16_t wrap16(std::int32_t value);
