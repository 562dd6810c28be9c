// The state of the one dialogue, from its start to its end. The directory and the
// catalogue are the catalogue call's own, made and dropped within it.
#pragma once

#include <cstdint>

#include "archive/block_stream.h"
#include "archive/kinds.h"
#include "listing/writer.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "base/basics.h"

constexpr std::size_t MAX_BASE_LENGTH = 8;
constexpr int REDO_BLANKS = 15;

struct RunState {
  Bytes baseName;
  ArchiveKind kind = ArchiveKind::LNX;
  ListingLayout format = ListingLayout::Short;
  BlockStream archive;
  ListingFile listing;
  // The console and the keyboard the dialogue runs on.
  Console console;
  Keyboard keyboard;
};
