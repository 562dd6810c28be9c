// The state of the one run, from its start to its end.
#pragma once

#include <cstdint>

#include "archive/block_stream.h"
#include "archive/directory.h"
#include "catalogue/catalogue.h"
#include "listing/writer.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "base/basics.h"

constexpr std::size_t MAX_BASE_LENGTH = 8;
constexpr int REDO_BLANKS = 15;

struct RunState {
  Bytes baseName;
  ArchiveKind kind = ArchiveKind::LNX;
  ListingFormat format = ListingFormat::Short;
  BlockStream archive;
  ListingFile listing;
  DirectoryBuffer directoryBuffer;
  std::int16_t directoryBlocks = 0;
  Catalogue catalogue;
  // The console and the keyboard the dialogue runs on.
  Console console;
  Keyboard keyboard;
};
