// The archive read forward in blocks of BLOCK_SIZE bytes, zero-filled past its end. The
// stream alone decides how the file's bytes are had: copied out of its read-ahead, read
// straight to where they are wanted, or, in a regular file, not read at all where nothing
// looks at them. Its callers say only what they take and what they pass over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "archive/blocks.h"
#include "archive/stream_state.h"
#include "base/basics.h"

// What a read is: every read below delivers the file's next bytes in order, and zero
// bytes past its end, whatever the reads before it were and however the stream has the
// bytes. That definition is held by ReadBlocks.ARandomMixOfRunsDeliversTheFileInOrder,
// which checks every kind of read, in any mix and under any plan, against the file's
// bytes themselves, from a file and from a pipe, and by the fuzzer, which runs each
// archive from a file and from a pipe and wants the same run from both. A run of blocks
// is taken as far as it fits in one byte string (MAX_BYTES); failure 5 then stands in
// place of the first block that does not fit. A refused read raises 70, 75,
// 71, 72 or 57; a fault in bytes that are passed over, and so never read, is not seen.
BlockStream openBlockStream(int fd);
// As openBlockStream, for a file whose status was taken already and showed a regular
// file of `size` bytes: its status is not taken again (a folder of loose songs takes one
// a song), and nothing from its size on is asked for, not even the read that would find
// its end.
BlockStream openRegularFileStream(int fd, std::uint64_t size);
// The bytes the stream has delivered or passed over so far.
std::uint64_t streamPosition(const BlockStream& stream);
// How many of the bytes before `at` the file does not have: its size at the opening, or
// where a read found its end, short of `at`; 0 when neither is.
std::uint64_t bytesMissingBefore(const BlockStream& stream, std::uint64_t at);
// The next block, always BLOCK_SIZE bytes, as a byte string of its own: what the tests take
// one block with. The program itself takes its blocks in runs.
Bytes readBlock(BlockStream& stream);
// Appends the next `count` blocks (none for a count below 1) to `to`, as far as they fit
// beside what it holds. Makes no allocation beyond the growth of `to`.
void appendBlocks(BlockStream& stream, Bytes& to, int count);
// The next `count` blocks, as far as they fit, as bytes that the stream holds until its
// next read or close: a view into the read-ahead when it holds them all (a short run that
// finds it empty refills it first), else a run put together in runRoom.
std::span<const Byte> takeBlocks(BlockStream& stream, int count);
// As takeBlocks, for blocks that are to stand behind `held` bytes in one byte string: as
// many as fit there are taken, as appendBlocks takes them.
std::span<const Byte> takeBlocksBehind(BlockStream& stream, std::size_t held, int count);
// Passes over the next `count` blocks (none for a count below 1) without keeping them: a
// regular file only moves on, anything else is read through. Nothing fails for a long
// run, as no byte string has to hold it; where a limit holds, the caller raises it.
void skipBlocks(BlockStream& stream, int count);
// From here on the reader asks for its runs as `plan` says (a plan that it does not keep
// to only makes the reads slower); the stream keeps a copy. It reads ahead no further
// than the plan's next run that is worth reading straight to its place, reads short gaps
// through, and tells the kernel of the ranges to come when the file has to come from the
// disk.
void planRuns(BlockStream& stream, std::span<const PlannedRun> plan);
// As takeBlocks, for a run whose bytes are looked at only in places: in a regular file a
// long run is read only where haveBytes asks for it. The view stays valid until the
// stream's next read of another run or its close.
std::span<const Byte> lookIntoBlocks(BlockStream& stream, int count);
// Bytes `from` to `from + n` of `run` (the last run looked into, or the start of it),
// as far as it reaches, read first when the stream does not have them yet.
std::span<const Byte> haveBytes(BlockStream& stream, std::span<const Byte> run, std::size_t from, std::size_t n);
// Whether some bytes of `run` may not have been read yet (haveBytes then reads them).
bool readInPart(const BlockStream& stream, std::span<const Byte> run);
// Closes the file; a second close, or one of a stream never opened, does nothing.
void closeBlockStream(BlockStream& stream);
