// The command line: musdir [OPTION]... PATH..., parsed as GNU tools parse theirs, and the
// exit statuses it ends with.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/kinds.h"
#include "base/basics.h"
#include "listing/writer.h"

constexpr int EXIT_FAILED = 1;  // some archive failed; all others were catalogued
constexpr int EXIT_USAGE = 2;   // a fault in the command line: nothing read or written

// What a run writes: the listings, or one index of every song to standard output.
enum class OutputFormat { Listing, JsonLines, Csv };

struct CommandLine {
  ListingLayout format = ListingLayout::Long;
  OutputFormat output = OutputFormat::Listing;
  std::string outputDir;  // empty: each listing beside its archive
  bool outputDirGiven = false;  // -o, also with an empty value, which names no folder
  bool toStdout = false;  // -c: every listing to standard output, no listing file
  bool utf8 = false;
  bool cp437 = false;  // --cp437: the DOS bytes even to a UTF-8 terminal
  // -H: every line of a listing on standard output behind its archive's path; --no-filename:
  // not even a header line between the listings of several archives.
  enum class Names { Headers, EveryLine, None } names = Names::Headers;
  int jobs = 0;  // 0: one per processor the process may run on
  std::optional<ArchiveKind> kind;
  bool followLinks = false;  // -L: symlinks met in a walk are followed
  bool quiet = false;
  bool verbose = false;
  std::vector<std::string> paths;  // in the order given; "-" is standard input
};

// The style the run's listings are written in: the index's, or else UTF-8 or the DOS bytes.
ListingStyle styleOf(const CommandLine& line);
// Whether the listings go to standard output: with -c, and always for an index, whose
// records are one stream there.
bool listingsToStandardOutput(const CommandLine& line);

// The codes of the options that have no letter, beyond every letter's.
enum LongOnlyOption { OPT_UTF8 = 256, OPT_CP437, OPT_NO_FILENAME, OPT_KIND, OPT_FORMAT, OPT_HELP, OPT_VERSION };

// One option: its long name, its code (the letter of its short form, or a LongOnlyOption)
// and the value it takes as --help names it (nullptr: none).
struct OptionRow {
  const char* name;
  int code;
  const char* value;
};

// Every option, in the order --help lists them: the one table that getopt is given and
// that --help, the man page and the README's table are held to.
constexpr OptionRow OPTIONS[] = {
    {"short", 's', nullptr},
    {"long", 'l', nullptr},
    {"output-dir", 'o', "DIR"},
    {"stdout", 'c', nullptr},
    {"with-filename", 'H', nullptr},
    {"no-filename", OPT_NO_FILENAME, nullptr},
    {"utf8", OPT_UTF8, nullptr},
    {"cp437", OPT_CP437, nullptr},
    {"jobs", 'j', "N"},
    {"kind", OPT_KIND, "KIND"},
    {"follow", 'L', nullptr},
    {"format", OPT_FORMAT, "FORMAT"},
    {"quiet", 'q', nullptr},
    {"verbose", 'v', nullptr},
    {"help", OPT_HELP, nullptr},
    {"version", OPT_VERSION, nullptr},
};

constexpr bool hasLetter(const OptionRow& row) { return row.code < OPT_UTF8; }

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
