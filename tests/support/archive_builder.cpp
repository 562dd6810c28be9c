/*
 * Puts LNX and ARK archives together from a list of files, as plain byte vectors. Both formats are
 * a directory padded to 254-byte blocks with the files' data behind it, so lnxArchive and
 * arkArchive each write their own directory and share dataBlocks for the rest. The numbers stored
 * in an entry come from the data unless the file or the options override them. An override changes
 * only what the directory claims, never the data, which is how a test gets an archive that
 * contradicts itself.
 */
#include "support/archive_builder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "archive/directory.h"
#include "support/text.h"

namespace {

// A disk sector has 256 bytes, of which the first two link to the next one; 254 are left for data.
constexpr std::size_t BLOCK = 254;
constexpr Byte CR = 13;

int storedBlocks(const ArchiveFile& file) { return file.blocks.value_or(blocksFor(file.data.size())); }
int storedLast(const ArchiveFile& file) { return file.last.value_or(lastValueFor(file.data.size())); }

}  // namespace

// Rounds up: 254 bytes take one block, 255 take two.
int blocksFor(std::size_t size) { return static_cast<int>((size + BLOCK - 1) / BLOCK); }

int lastValueFor(std::size_t size) {
  // An empty file has no last block to measure. The formula below would wrap around for it and
  // give 255, the value of a full block.
  if (size == 0) return 1;
  // Takes off the full blocks before the last: 300 bytes leave 46, stored as 47, and 254 bytes
  // give 255.
  return static_cast<int>(size - (static_cast<std::size_t>(blocksFor(size)) - 1) * BLOCK) + 1;
}

Bytes padToBlocks(Bytes bytes) {
  bytes.resize(static_cast<std::size_t>(blocksFor(bytes.size())) * BLOCK, 0);
  return bytes;
}

Bytes block(const Bytes& content) {
  // Without this check the resize below would silently cut the content.
  if (content.size() > BLOCK) throw std::invalid_argument("block content longer than 254 bytes");
  Bytes b = content;
  b.resize(BLOCK, 0);
  return b;
}

Bytes joined(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes paddedName(const Bytes& name) {
  Bytes padded = name;
  if (padded.size() < 16) padded.resize(16, SHIFTED_SPACE);
  return padded;
}

Bytes lnxField(const Bytes& text) {
  Bytes field = text;
  field.push_back(CR);
  return field;
}

Bytes lnxField(std::string_view text) { return lnxField(bytesOf(text)); }

Bytes lnxNumberField(int value) { return lnxField(concat({" ", std::to_string(value), " "})); }

Bytes lnxLeadIn(std::size_t length) {
  // Shorter lengths would make the unsigned length - 3 wrap around to a huge size.
  if (length < 3) throw std::invalid_argument("a lead-in ends in three zeros");
  // Load address, a line link, a line number and a SYS line, then text: no zero among them.
  // clang-format off
  std::string text = "\x01\x08\x5B\x08\x0A\x0A\x9E" "2061:REM USE LYNX TO DISSOLVE THIS FILE ";
  // clang-format on
  for (std::size_t i = 0; text.size() < length - 3; ++i) text.push_back(static_cast<char>('A' + i % 26));
  // Cuts the fixed text when a short lead-in is asked for; for a long one the loop has already
  // filled up with letters. The default length of 94 gives 91 bytes of text and the three zeros.
  text.resize(length - 3);
  text.append(3, '\0');
  return bytesOf(text);
}

Bytes lnxEntryFields(const ArchiveFile& file) {
  // Readers find these fields by their order alone: name, blocks, type, last value.
  return joined({lnxField(paddedName(file.name)), lnxNumberField(storedBlocks(file)), lnxField(file.type),
                 lnxNumberField(storedLast(file))});
}

Bytes lnxDirectoryText(const std::vector<ArchiveFile>& files, const LnxOptions& options, int directoryBlocks) {
  Bytes signature = bytesOf(concat({" ", std::to_string(directoryBlocks), "  "}));
  signature.insert(signature.end(), options.signature.begin(), options.signature.end());
  // A given entryCountField wins over entryCount, so a test can put text there that is no number
  // at all.
  std::vector<Bytes> parts = {lnxLeadIn(options.leadInLength),
                              {options.droppedByte},
                              lnxField(signature),
                              options.entryCountField
                                  ? lnxField(*options.entryCountField)
                                  : lnxNumberField(options.entryCount.value_or(static_cast<int>(files.size())))};
  for (const ArchiveFile& file : files) parts.push_back(lnxEntryFields(file));
  return joined(parts);
}

Bytes lnxArchive(const std::vector<ArchiveFile>& files, const LnxOptions& options) {
  // The size field's own digits take room in the directory: settle on the size that holds
  // the text written with it.
  int trueBlocks = 1;
  while (blocksFor(lnxDirectoryText(files, options, trueBlocks).size()) > trueBlocks) ++trueBlocks;
  // A false size goes into the text only. With a directory that fits one block and a declared size
  // of 3, the data still starts at byte 254.
  const int declared = options.directoryBlocks.value_or(trueBlocks);
  Bytes directory = lnxDirectoryText(files, options, declared);
  directory.resize(static_cast<std::size_t>(std::max(trueBlocks, blocksFor(directory.size()))) * BLOCK, 0);
  return joined({directory, dataBlocks(files, options.padEnd)});
}

Bytes arkSlot(const Bytes& name, int blocks, int last, Byte type) {
  Bytes slot(29, 0);
  slot[0] = type;
  slot[1] = static_cast<Byte>(last & 0xFF);
  Bytes padded = paddedName(name);
  // Stops at 16 bytes, since paddedName leaves a longer name whole and it would run on into the
  // bytes behind the name. Bytes 18 to 26 stay zero.
  for (std::size_t j = 0; j < 16 && j < padded.size(); ++j) slot[2 + j] = padded[j];
  // Low byte first: 300 blocks are stored as 44 and 1.
  slot[27] = static_cast<Byte>(blocks & 0xFF);
  slot[28] = static_cast<Byte>((blocks >> 8) & 0xFF);
  return slot;
}

Bytes arkArchive(const std::vector<ArchiveFile>& files, const ArkOptions& options) {
  Bytes directory = {static_cast<Byte>(options.entryCount.value_or(static_cast<int>(files.size())) & 0xFF)};
  for (const ArchiveFile& file : files) {
    Bytes slot = arkSlot(file.name, storedBlocks(file), storedLast(file));
    directory.insert(directory.end(), slot.begin(), slot.end());
  }
  // The count byte shifts the slots by one: 8 slots make 233 bytes and fit one block, 9 make 262
  // and take two.
  return joined({padToBlocks(directory), dataBlocks(files, options.padEnd)});
}

Bytes dataBlocks(const std::vector<ArchiveFile>& files, bool padEnd) {
  Bytes data;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Bytes& d = files[i].data;
    data.insert(data.end(), d.begin(), d.end());
    // Every earlier file ends on a block boundary, so the file's own size is enough to find the
    // gap. 300 bytes get 208 zeros; the outer remainder keeps a file of exactly 254 bytes from
    // getting a whole block more.
    if (padEnd || i + 1 < files.size()) data.resize(data.size() + (BLOCK - d.size() % BLOCK) % BLOCK, 0);
  }
  return data;
}

ArchiveFile patternFile(std::string_view name, std::size_t size, Byte seed) {
  ArchiveFile file;
  file.name = bytesOf(name);
  file.data.resize(size);
  // Wraps at 256, not at the block size, so neighbouring blocks differ: with seed 1 the second
  // block starts with 255.
  for (std::size_t i = 0; i < size; ++i) file.data[i] = static_cast<Byte>(seed + i);
  return file;
}

ArchiveFile fileOf(std::string_view name, Bytes data) {
  ArchiveFile file;
  file.name = Bytes(name.begin(), name.end());
  file.data = std::move(data);
  return file;
}
