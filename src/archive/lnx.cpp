#include "archive/lnx.h"

#include <algorithm>

#include "archive/field_value.h"
#include "base/ends.h"

namespace {

constexpr int LAST_POSITION = BLOCK_SIZE + 1;  // the search gives up when it gets here

// Byte p (from 1) of the buffer; a position past its end holds no byte and so no zero.
bool isZeroAt(const DirectoryBuffer& buffer, int p) {
  const std::size_t index = static_cast<std::size_t>(p - 1);
  return index < bufferLength(buffer) && buffer.bytes[buffer.front + index] == 0;
}

}  // namespace

DirectoryHeader readLnxHeader(DirectoryBuffer& buffer) {
  // The lead-in ends with the first run of three zero bytes within the first block.
  int p = 0;
  int zeros = 0;
  for (;;) {
    ++p;
    zeros = isZeroAt(buffer, p) ? zeros + 1 : 0;
    if (p == LAST_POSITION) stopRun(NO_LEAD_IN_TEXT);
    if (zeros == 3) break;
  }
  // Further zeros are skipped, and the first byte after them is dropped unread.
  do {
    ++p;
  } while (isZeroAt(buffer, p));
  buffer.front += std::min(static_cast<std::size_t>(p), bufferLength(buffer));

  DirectoryHeader header;
  header.directoryBlocks = fieldValue(takeFieldView(buffer));
  header.entryCount = fieldValue(takeFieldView(buffer));
  return header;
}

void readLnxEntry(DirectoryBuffer& buffer, CatalogueEntry& entry) {
  const std::span<const Byte> name = takeFieldView(buffer);
  for (std::size_t j = 0; j < entry.name.size(); ++j) {
    Byte b = j < name.size() ? name[j] : Byte{' '};
    entry.name[j] = b == SHIFTED_SPACE ? Byte{' '} : b;
  }
  entry.blocks = fieldValue(takeFieldView(buffer));
  takeFieldView(buffer);  // the file type, not needed for a listing
  entry.lastBlockBytes = fieldValue(takeFieldView(buffer));
}
