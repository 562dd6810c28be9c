// The console dialogue: the name line, its one value, the name check, the format key.
#pragma once

#include <optional>
#include <span>

#include "archive/kinds.h"
#include "base/basics.h"
#include "dialogue/state.h"

constexpr std::string_view BANNER = ".ARK/LNX (sids) viewer. Input the name of a file.";
constexpr std::string_view NAME_PROMPT = "? ";
constexpr std::string_view FORMAT_PROMPT = "(S)hort or (L)ong format ? ";

// Prompts with "? " and reads lines until one holds a single value, which it returns.
// Raises failure 62 when the standard input ends first, RunBreak on Ctrl-C/Ctrl-Break.
Bytes readNameLine(RunState& state);
// The one value in a typed line, or nothing when the line holds more than one.
std::optional<Bytes> takeValue(std::span<const Byte> line);

struct ArchiveName {
  Bytes baseName;
  ArchiveKind kind;
};
// Uppercases the value and splits off the extension of a kind that the dialogue takes
// (".LNX" or ".ARK"); nothing when the name is invalid.
std::optional<ArchiveName> splitArchiveName(std::span<const Byte> value);
Bytes archiveFileName(std::span<const Byte> baseName, ArchiveKind kind);
Bytes listingFileName(std::span<const Byte> baseName, ArchiveKind kind, ListingLayout layout);
// Waits for L or S in either case; RunQuiet when the standard input ends first.
ListingLayout readFormatKey(RunState& state);
