#include "command_line/options.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <getopt.h>
#include <utility>
#include <vector>

#include "platform/host.h"

namespace {

constexpr std::string_view HELP =
    "Usage: musdir\n"
    "  or:  musdir [OPTION]... PATH...\n"
    "Lists the Sidplayer songs (.MUS) held in Commodore 64 LNX and ARK archives\n"
    "and in D64, D71 and D81 disk images.\n"
    "\n"
    "Without arguments musdir asks for the name of an archive (a DOS name such as\n"
    "SONGS.LNX or TUNES.ARK), then for the format, S for one line per song or L for\n"
    "the first five lines of each song's text as well. It writes the listing beside\n"
    "the archive, named after it: SONGS.LS or SONGS.LL for SONGS.LNX, TUNES.AS or\n"
    "TUNES.AL for TUNES.ARK, with CR LF line ends in code page 437.\n"
    "\n"
    "With PATHs it catalogues every archive named, every .lnx, .ark, .d64, .d71 and\n"
    ".d81 file (in any case) in a folder named and in the folders below it, and\n"
    "with - one archive read from standard input, whose listing goes to standard\n"
    "output. A listing goes beside its archive, named after it: 'Too Wicked.lnx' gives\n"
    "'Too Wicked.LL', 'Stereo Player.d64' gives 'Stereo Player.DL'.\n"
    "\n"
    "A folder that holds loose songs (files whose names end in .mus in any case, with\n"
    "companions of the same base name ending in .str, .wds or .pic) gets a listing of\n"
    "them inside it, named after the folder with F for the kind: the Long listing of\n"
    "'Hubbard_Rob' is 'Hubbard_Rob/Hubbard_Rob.FL'. Each song shows the host's name.\n"
    "\n"
    "  -s, --short           one line per song\n"
    "  -l, --long            each song's line and five lines of its text (the default)\n"
    "  -o, --output-dir=DIR  write the listings into the folder DIR, in the tree of\n"
    "                          folders below each PATH, as cp -r would place them\n"
    "  -c, --stdout          write every listing to standard output, in the order of\n"
    "                          the archives, and no listing file; of several archives\n"
    "                          each listing after a line ==> PATH <==; to a UTF-8\n"
    "                          terminal in UTF-8\n"
    "  -H, --with-filename   begin every line of a listing on standard output with\n"
    "                          its archive's path and a colon\n"
    "      --no-filename     no path and no header line on standard output\n"
    "      --utf8            write the listings in UTF-8 with LF line ends\n"
    "      --cp437           write code page 437 with CR LF also to a UTF-8 terminal\n"
    "  -j, --jobs=N          catalogue N archives at once (default: one a processor)\n"
    "      --kind=KIND       the kind of - and of a file named without its extension:\n"
    "                          lnx, ark, d64, d71 or d81\n"
    "  -L, --follow          follow the symlinks met in a folder's walk\n"
    "      --format=FORMAT   listing (the default), or one index of every song to\n"
    "                          standard output: jsonl (JSON Lines) or csv\n"
    "  -q, --quiet           no progress line and no summary on a terminal\n"
    "  -v, --verbose         one line on standard error for each listing written\n"
    "      --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Exit status: 0 when every archive was catalogued, 1 when any failed (the others\n"
    "are still catalogued) or warned, 2 for a fault in the command line.\n"
    "The editing keys, the failures and examples are in man musdir.\n";

#ifndef MUSDIR_VERSION
#define MUSDIR_VERSION "unknown"
#endif
constexpr std::string_view VERSION = "musdir " MUSDIR_VERSION "\n";

// The most jobs at once; each holds a thread and a few open files.
constexpr int MAX_JOBS = 1024;

constexpr std::size_t OPTION_COUNT = std::size(OPTIONS);

// getopt_long's table of long options, made from OPTIONS and ended by a row of zeros.
template <std::size_t... I>
constexpr std::array<option, OPTION_COUNT + 1> longOptionsOf(std::index_sequence<I...>) {
  return {{{OPTIONS[I].name, OPTIONS[I].value ? required_argument : no_argument, nullptr, OPTIONS[I].code}...,
           {nullptr, 0, nullptr, 0}}};
}
constexpr std::array<option, OPTION_COUNT + 1> LONG_OPTIONS = longOptionsOf(std::make_index_sequence<OPTION_COUNT>());

// getopt's string of letters, made from OPTIONS: a leading ':' so that a missing value
// comes back as ':', each letter, and ':' behind a letter that takes a value.
constexpr std::array<char, 2 * OPTION_COUNT + 2> SHORT_OPTIONS = [] {
  std::array<char, 2 * OPTION_COUNT + 2> letters{};
  std::size_t n = 0;
  letters[n++] = ':';
  for (const OptionRow& row : OPTIONS) {
    if (!hasLetter(row)) continue;
    letters[n++] = static_cast<char>(row.code);
    if (row.value) letters[n++] = ':';
  }
  return letters;
}();

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The option whose long name `name` is or starts, counting the options whose names start
// with it; exact names win.
const OptionRow* longOptionOf(std::string_view name, int& matches) {
  matches = 0;
  const OptionRow* match = nullptr;
  for (const OptionRow& row : OPTIONS) {
    if (std::string_view(row.name) == name) {
      matches = 1;
      return &row;
    }
    if (std::string_view(row.name).substr(0, name.size()) == name) {
      ++matches;
      match = &row;
    }
  }
  return match;
}

// "--name=value" without its dashes and value.
std::string_view longName(std::string_view arg) {
  return arg.substr(2, arg.find('=') == std::string_view::npos ? std::string_view::npos : arg.find('=') - 2);
}

// What getopt_long refused, in the words GNU tools use. `last` is the argument it took
// last: a long option is always taken whole, a short one may stand inside a cluster.
std::string refusal(int code, int shortOption, std::string_view last) {
  bool isLong = last.size() > 2 && last.substr(0, 2) == "--";
  if (isLong && code == '?' && shortOption != 0) {
    // An unknown letter in a cluster leaves `last` at the argument before it.
    int matches = 0;
    const OptionRow* named = longOptionOf(longName(last), matches);
    isLong = named && named->code == shortOption && last.find('=') != std::string_view::npos;
  }
  const std::string_view arg = last;
  if (!isLong) {
    const std::string letter(1, static_cast<char>(shortOption));
    if (code == ':') return "option requires an argument -- " + quoted(letter);
    return "invalid option -- " + quoted(letter);
  }
  const std::string_view name = longName(arg);
  const std::string shown = "--" + std::string(name);
  int matches = 0;
  const OptionRow* match = longOptionOf(name, matches);
  if (code == ':')
    return "option " + quoted(match ? "--" + std::string(match->name) : shown) + " requires an argument";
  if (matches > 1) return "option " + quoted(shown) + " is ambiguous";
  if (matches == 1 && !match->value && arg.find('=') != std::string_view::npos)
    return "option " + quoted("--" + std::string(match->name)) + " doesn't allow an argument";
  return "unrecognized option " + quoted(arg);
}

// The value of --jobs: digits only (no sign, no blank, no "0x"), 1 to MAX_JOBS.
std::optional<int> jobsOf(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > MAX_JOBS) return std::nullopt;
  return n;
}

std::optional<ArchiveKind> kindOf(std::string_view text) {
  if (const KindRow* row = kindNamed(text)) return row->kind;
  return std::nullopt;
}

// The words --kind takes, as a sentence names the choices ("lnx or ark", "lnx, ark or
// d64"), each behind `before`.
std::string kindChoices(std::string_view before) {
  std::vector<std::string_view> names;
  for (const KindRow& row : ARCHIVE_KINDS)
    if (kindNamed(row.name) == &row) names.push_back(row.name);
  std::string text;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) text += k + 1 == names.size() ? " or " : ", ";
    text += before;
    text += names[k];
  }
  return text;
}

std::optional<OutputFormat> outputFormatOf(std::string_view text) {
  if (text == "listing") return OutputFormat::Listing;
  if (text == "jsonl") return OutputFormat::JsonLines;
  if (text == "csv") return OutputFormat::Csv;
  return std::nullopt;
}

// The options read so far: the command line, the first fault, and whether --help or
// --version was given (the first of the two wins).
struct OptionScan {
  ParsedCommandLine parsed;
  bool help = false;
  bool version = false;
};

void refuse(OptionScan& scan, std::string error) {
  if (scan.parsed.error.empty()) scan.parsed.error = std::move(error);
}

// One option that getopt_long gave back, `code` as it returns it.
void takeOption(OptionScan& scan, int code, const char* value, std::string_view last) {
  CommandLine& line = scan.parsed.line;
  switch (code) {
    case 's': line.format = ListingLayout::Short; break;
    case 'l': line.format = ListingLayout::Long; break;
    case 'o':
      line.outputDir = value;
      line.outputDirGiven = true;
      break;
    case 'c': line.toStdout = true; break;
    case 'H': line.names = CommandLine::Names::EveryLine; break;
    case OPT_NO_FILENAME: line.names = CommandLine::Names::None; break;
    case OPT_UTF8:
      line.utf8 = true;
      line.cp437 = false;
      break;
    case OPT_CP437:
      line.cp437 = true;
      line.utf8 = false;
      break;
    case 'j':
      if (std::optional<int> jobs = jobsOf(value))
        line.jobs = *jobs;
      else
        refuse(scan, "invalid number of jobs: " + quoted(value) + " (1 to " + std::to_string(MAX_JOBS) + ")");
      break;
    case OPT_KIND:
      if (std::optional<ArchiveKind> kind = kindOf(value))
        line.kind = kind;
      else
        refuse(scan, "invalid kind: " + quoted(value) + " (" + kindChoices("") + ")");
      break;
    case OPT_FORMAT:
      if (std::optional<OutputFormat> output = outputFormatOf(value))
        line.output = *output;
      else
        refuse(scan, "invalid format: " + quoted(value) + " (listing, jsonl or csv)");
      break;
    case 'L': line.followLinks = true; break;
    case 'q': line.quiet = true; break;
    case 'v': line.verbose = true; break;
    case OPT_HELP: scan.help = scan.help || !scan.version; break;
    case OPT_VERSION: scan.version = scan.version || !scan.help; break;
    default: refuse(scan, refusal(code, optopt, last)); break;
  }
}

// Every option, and then the paths behind them.
void scanArguments(OptionScan& scan, int argc, char** argv) {
  // getopt's own messages are not used: only the first fault is reported, and only once
  // the whole line is read, since a --help or --version behind it wins; and under the
  // program's name, not argv[0]'s path. refusal() words the fault as getopt would.
  opterr = 0;
  optind = 0;  // a fresh start, also when parsed before
  for (;;) {
    const int code = getopt_long(argc, argv, SHORT_OPTIONS.data(), LONG_OPTIONS.data(), nullptr);
    if (code == -1) break;
    takeOption(scan, code, optarg, optind >= 1 && optind <= argc ? argv[optind - 1] : "");
  }
  for (int k = optind; k < argc; ++k) scan.parsed.line.paths.emplace_back(argv[k]);
}

// The faults that only the whole line shows: the paths, standard input without its kind,
// an output folder that is none.
std::optional<std::string> faultOfWholeLine(const CommandLine& line) {
  int fromStandardInput = 0;
  for (const std::string& path : line.paths) fromStandardInput += path == "-";
  if (line.paths.empty()) return "no archive or folder given";
  if (fromStandardInput > 1) return "'-' (standard input) given more than once";
  if (fromStandardInput == 1 && !line.kind) return "'-' (standard input) needs " + kindChoices("--kind=");
  if (!line.outputDirGiven) return std::nullopt;
  FileIdentity folder;
  // An empty name is no folder, as `cp -t ''` has it: not the absence of -o.
  if (line.outputDir.empty()) return "output folder '': " + std::string(std::strerror(ENOENT));
  if (const int err = identityOf(line.outputDir, folder))
    return "output folder " + quoted(line.outputDir) + ": " + std::strerror(err);
  if (!folder.folder) return "output folder " + quoted(line.outputDir) + ": " + std::strerror(ENOTDIR);
  return std::nullopt;
}

}  // namespace

ParsedCommandLine parseCommandLine(int argc, char** argv) {
  OptionScan scan;
  scanArguments(scan, argc, argv);
  ParsedCommandLine& parsed = scan.parsed;
  if (scan.help || scan.version) {
    parsed.action = scan.help ? CommandAction::Help : CommandAction::Version;
    return parsed;
  }
  if (parsed.error.empty())
    if (std::optional<std::string> fault = faultOfWholeLine(parsed.line)) parsed.error = std::move(*fault);
  parsed.action = parsed.error.empty() ? CommandAction::Run : CommandAction::UsageError;
  return parsed;
}

ListingStyle styleOf(const CommandLine& line) {
  switch (line.output) {
    case OutputFormat::JsonLines: return ListingStyle::JsonLines;
    case OutputFormat::Csv: return ListingStyle::Csv;
    case OutputFormat::Listing: break;
  }
  return line.utf8 ? ListingStyle::Utf8 : ListingStyle::Dos;
}

bool listingsToStandardOutput(const CommandLine& line) {
  return line.toStdout || listingStyleRow(styleOf(line)).oneStream;
}

std::string_view helpText() { return HELP; }

std::string_view versionText() { return VERSION; }
