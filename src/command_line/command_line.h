// The command line: musdir [OPTION]... PATH..., parsed as GNU tools parse theirs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/basics.h"

struct CommandLine {
  ListingFormat format = ListingFormat::Long;
  std::string outputDir;  // empty: each listing beside its archive
  bool toStdout = false;  // -c: every listing to standard output, no listing file
  bool utf8 = false;
  int jobs = 0;  // 0: one per processor the process may run on
  std::optional<ArchiveKind> kind;
  bool quiet = false;
  bool verbose = false;
  std::vector<std::string> paths;  // in the order given; "-" is standard input
};

enum class CommandAction { Run, Help, Version, UsageError };

struct ParsedCommandLine {
  CommandAction action = CommandAction::Run;
  CommandLine line;
  std::string error;  // for UsageError: what is wrong, without "musdir: "
};

// --help and --version win wherever they stand; otherwise the first fault of the options
// is the usage error.
ParsedCommandLine parseCommandLine(int argc, char** argv);

// The texts that --help and --version print.
std::string_view helpText();
std::string_view versionText();

// The program's name in its messages.
constexpr std::string_view PROGRAM = "musdir";
