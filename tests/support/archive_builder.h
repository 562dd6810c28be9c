// Builds LNX and ARK archives in memory, the way real archivers lay them out, with
// knobs for the damaged ones a test needs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/basics.h"

struct ArchiveFile {
  Bytes name;
  Bytes data;
  std::optional<int> blocks;  // stored block count; default: the blocks the data takes
  std::optional<int> last;    // stored last-block value; default: bytes in the last block + 1
  Bytes type = {'P'};         // LNX file type field
};

struct LnxOptions {
  std::size_t leadInLength = 94;                // lead-in bytes, the closing run of three zeros included
  Byte droppedByte = 0x0D;                      // the byte after the zeros, which readers drop
  std::optional<int> directoryBlocks;           // declared directory size; default: the true one
  std::optional<int> entryCount;                // declared entry count; default: the files given
  std::optional<std::string> entryCountField;   // the entry count's field as text, in place of the number
  Bytes signature = bytesOf("*LYNX BY TEST*");  // text after the directory size
  bool padEnd = false;                          // fill the last file's last block with zeros too
};

struct ArkOptions {
  std::optional<int> entryCount;  // declared count byte (taken mod 256); default: the files given
  bool padEnd = false;            // fill the last file's last block with zeros too
};

// Blocks that `size` bytes take (0 for 0 bytes).
int blocksFor(std::size_t size);
// The last-block value real writers store: bytes used in the last block + 1.
int lastValueFor(std::size_t size);
// `bytes` followed by zeros up to the next multiple of 254 (nothing added when already one).
Bytes padToBlocks(Bytes bytes);
// One 254-byte block: `content` (at most 254 bytes) followed by zeros.
Bytes block(const Bytes& content);
// All parts joined in order.
Bytes joined(const std::vector<Bytes>& parts);
// A name padded with 0xA0 to 16 bytes (a longer name is kept whole).
Bytes paddedName(const Bytes& name);
// The text and a carriage return: one LNX directory field.
Bytes lnxField(const Bytes& text);
Bytes lnxField(std::string_view text);
// A number as LNX writers put it, " 12 ", and a carriage return.
Bytes lnxNumberField(int value);
// A BASIC-like lead-in of `length` bytes (at least 3) without zeros, ending in three zeros.
Bytes lnxLeadIn(std::size_t length);
// The four fields of one LNX entry as the file's values give them.
Bytes lnxEntryFields(const ArchiveFile& file);
// The whole directory text (lead-in to last entry) without padding, given the declared size.
Bytes lnxDirectoryText(const std::vector<ArchiveFile>& files, const LnxOptions& options, int directoryBlocks);
// A whole LNX archive: directory padded to whole blocks, then every file's data in blocks.
Bytes lnxArchive(const std::vector<ArchiveFile>& files, const LnxOptions& options = {});
// One 29-byte ARK slot: type 0x82, last value, name padded with 0xA0, blocks low and high byte.
Bytes arkSlot(const Bytes& name, int blocks, int last, Byte type = 0x82);
// A whole ARK archive: count byte and slots padded to whole blocks, then the data blocks.
Bytes arkArchive(const std::vector<ArchiveFile>& files, const ArkOptions& options = {});
// The data blocks of the files, each padded to whole blocks but for the last one's end.
Bytes dataBlocks(const std::vector<ArchiveFile>& files, bool padEnd);
// A file of the given name and data, with the stored values its data gives.
ArchiveFile fileOf(std::string_view name, Bytes data);
// A file of the given name whose data is `size` bytes counting up from `seed`.
ArchiveFile patternFile(std::string_view name, std::size_t size, Byte seed = 1);
