#include "command_line/command_line.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view HELP =
    "Usage: musdir\n"
    "  or:  musdir [OPTION]... PATH...\n"
    "Lists the Sidplayer songs (.MUS) held in Commodore 64 LNX and ARK archives.\n"
    "\n"
    "Without arguments musdir asks for the name of an archive (a DOS name such as\n"
    "SONGS.LNX or TUNES.ARK), then for the format, S for one line per song or L for\n"
    "the first five lines of each song's text as well. It writes the listing beside\n"
    "the archive, named after it: SONGS.LS or SONGS.LL for SONGS.LNX, TUNES.AS or\n"
    "TUNES.AL for TUNES.ARK, with CR LF line ends in code page 437.\n"
    "\n"
    "With PATHs it catalogues every archive named, every .lnx and .ark file (in any\n"
    "case) in a folder named and in the folders below it, and with - one archive read\n"
    "from standard input, whose listing goes to standard output. A listing goes beside\n"
    "its archive, named after it: 'Too Wicked.lnx' gives 'Too Wicked.LL'.\n"
    "\n"
    "A folder that holds loose songs (files whose names end in .mus in any case, with\n"
    "companions of the same base name ending in .str, .wds or .pic) gets a listing of\n"
    "them inside it, named after the folder with F for the kind: the Long listing of\n"
    "'Hubbard_Rob' is 'Hubbard_Rob/Hubbard_Rob.FL'. Each song shows the host's name.\n"
    "\n"
    "  -s, --short           one line per song\n"
    "  -l, --long            each song's line and five lines of its text (the default)\n"
    "  -o, --output-dir=DIR  write the listings into the folder DIR\n"
    "  -c, --stdout          write every listing to standard output, in the order of\n"
    "                          the archives, and no listing file\n"
    "      --utf8            write the listings in UTF-8 with LF line ends\n"
    "  -j, --jobs=N          catalogue N archives at once (default: one a processor)\n"
    "      --kind=lnx|ark    the kind of - and of a file named without .lnx or .ark\n"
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

constexpr int MAX_JOBS = 1024;

enum LongOnly { OPT_UTF8 = 256, OPT_KIND, OPT_HELP, OPT_VERSION };

const option LONG_OPTIONS[] = {
    {"short", no_argument, nullptr, 's'},
    {"long", no_argument, nullptr, 'l'},
    {"output-dir", required_argument, nullptr, 'o'},
    {"stdout", no_argument, nullptr, 'c'},
    {"utf8", no_argument, nullptr, OPT_UTF8},
    {"jobs", required_argument, nullptr, 'j'},
    {"kind", required_argument, nullptr, OPT_KIND},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};
constexpr const char* SHORT_OPTIONS = ":slo:cj:qv";

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The long option that `arg` ("--name" or "--name=value") names, counting the options
// whose names start with it; exact names win.
const option* longOptionOf(std::string_view name, int& matches) {
  matches = 0;
  const option* match = nullptr;
  for (const option* o = LONG_OPTIONS; o->name; ++o) {
    if (std::string_view(o->name) == name) {
      matches = 1;
      return o;
    }
    if (std::string_view(o->name).substr(0, name.size()) == name) {
      ++matches;
      match = o;
    }
  }
  return match;
}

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
    const option* named = longOptionOf(longName(last), matches);
    isLong = named && named->val == shortOption && last.find('=') != std::string_view::npos;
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
  const option* match = longOptionOf(name, matches);
  if (code == ':')
    return "option " + quoted(match ? "--" + std::string(match->name) : shown) + " requires an argument";
  if (matches > 1) return "option " + quoted(shown) + " is ambiguous";
  if (matches == 1 && match->has_arg == no_argument && arg.find('=') != std::string_view::npos)
    return "option " + quoted("--" + std::string(match->name)) + " doesn't allow an argument";
  return "unrecognized option " + quoted(arg);
}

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
  if (text == "lnx") return ArchiveKind::LNX;
  if (text == "ark") return ArchiveKind::ARK;
  return std::nullopt;
}

}  // namespace

ParsedCommandLine parseCommandLine(int argc, char** argv) {
  ParsedCommandLine parsed;
  CommandLine& line = parsed.line;
  const auto refuse = [&parsed](std::string error) {
    if (parsed.error.empty()) parsed.error = std::move(error);
  };
  bool help = false, version = false;
  opterr = 0;
  optind = 0;  // a fresh start, also when parsed before
  for (;;) {
    const int code = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr);
    if (code == -1) break;
    switch (code) {
      case 's': line.format = ListingFormat::Short; break;
      case 'l': line.format = ListingFormat::Long; break;
      case 'o': line.outputDir = optarg; break;
      case 'c': line.toStdout = true; break;
      case OPT_UTF8: line.utf8 = true; break;
      case 'j':
        if (std::optional<int> jobs = jobsOf(optarg))
          line.jobs = *jobs;
        else
          refuse("invalid number of jobs: " + quoted(optarg) + " (1 to " + std::to_string(MAX_JOBS) + ")");
        break;
      case OPT_KIND:
        if (std::optional<ArchiveKind> kind = kindOf(optarg))
          line.kind = kind;
        else
          refuse("invalid kind: " + quoted(optarg) + " (lnx or ark)");
        break;
      case 'q': line.quiet = true; break;
      case 'v': line.verbose = true; break;
      case OPT_HELP:
        if (!version) help = true;
        break;
      case OPT_VERSION:
        if (!help) version = true;
        break;
      default: refuse(refusal(code, optopt, optind >= 1 && optind <= argc ? argv[optind - 1] : "")); break;
    }
  }
  for (int k = optind; k < argc; ++k) line.paths.emplace_back(argv[k]);
  if (help) {
    parsed.action = CommandAction::Help;
    return parsed;
  }
  if (version) {
    parsed.action = CommandAction::Version;
    return parsed;
  }
  if (parsed.error.empty()) {
    int fromStandardInput = 0;
    for (const std::string& path : line.paths) fromStandardInput += path == "-";
    if (line.paths.empty())
      refuse("no archive or folder given");
    else if (fromStandardInput > 1)
      refuse("'-' (standard input) given more than once");
    else if (fromStandardInput == 1 && !line.kind)
      refuse("'-' (standard input) needs --kind=lnx or --kind=ark");
    else if (!line.outputDir.empty()) {
      struct stat status;
      if (::stat(line.outputDir.c_str(), &status) != 0)
        refuse("output folder " + quoted(line.outputDir) + ": " + std::strerror(errno));
      else if (!S_ISDIR(status.st_mode))
        refuse("output folder " + quoted(line.outputDir) + ": " + std::strerror(ENOTDIR));
    }
  }
  parsed.action = parsed.error.empty() ? CommandAction::Run : CommandAction::UsageError;
  return parsed;
}

std::string_view helpText() { return HELP; }

std::string_view versionText() { return VERSION; }
