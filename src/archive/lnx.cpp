#include "archive/lnx.h"

#include <algorithm>

#include "archive/field_value.h"
#include "base/ends.h"

namespace {

// The search for the lead-in's end gives up when it gets here, past the first block.
constexpr std::size_t SEARCH_END = BLOCK_SIZE;

// Whether byte k of the buffer is a zero; a place past its end holds no byte and so no zero.
bool isZeroAt(const DirectoryBuffer& buffer, std::size_t k) {
  return k < bufferLength(buffer) && buffer.bytes[buffer.front + k] == 0;
}

}  // namespace

DirectoryHeader readLnxHeader(DirectoryBuffer& buffer) {
  // The lead-in ends with the first run of three zero bytes within the first block.
  std::size_t k = 0;
  for (int zeros = 0;; ++k) {
    zeros = isZeroAt(buffer, k) ? zeros + 1 : 0;
    if (k == SEARCH_END) stopRun(NO_LEAD_IN_TEXT);
    if (zeros == 3) break;
  }
  // Further zeros are skipped, and the first byte after them is dropped unread.
  do {
    ++k;
  } while (isZeroAt(buffer, k));
  buffer.front += std::min(k + 1, bufferLength(buffer));

  DirectoryHeader header;
  header.directoryBlocks = fieldValue(takeFieldView(buffer));
  header.entryCount = fieldValue(takeFieldView(buffer));
  return header;
}

void readLnxEntry(DirectoryBuffer& buffer, CatalogueEntry& entry) {
  const std::span<const Byte> name = takeFieldView(buffer);
  // Filled up with spaces, and shifted spaces made spaces: a loop over all 16 bytes at
  // once, without a test of the field's length in it.
  EntryName padded;
  padded.fill(' ');
  std::copy_n(name.begin(), std::min(name.size(), padded.size()), padded.begin());
  for (Byte& b : padded) b = b == SHIFTED_SPACE ? Byte{' '} : b;
  entry.name = padded;
  entry.blocks = fieldValue(takeFieldView(buffer));
  takeFieldView(buffer);  // the file type, not needed for a listing
  entry.lastBlockBytes = fieldValue(takeFieldView(buffer));
}
