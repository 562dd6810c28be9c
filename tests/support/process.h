// Runs the built program as a user would: in a given directory, with piped input.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/basics.h"

struct ProcessResult {
  std::string output;   // what the program wrote to its standard output
  int exitStatus = -1;  // -1 when it did not exit normally
  int signal = 0;
};

// Runs `program` with `args` in `directory`, feeding `input` on its standard input
// (which is closed afterwards), with standard output and error sent to a pipe. Kills the
// program after `timeoutMs`.
ProcessResult runProgramIn(const std::string& directory, const Bytes& input, const std::string& program,
                           int timeoutMs = 20000, const std::vector<std::string>& args = {});
// The same for the built musdir.
ProcessResult runMusdir(const std::string& directory, const Bytes& input, int timeoutMs = 20000,
                        const std::vector<std::string>& args = {});
// Milliseconds on the monotonic clock, for deadlines.
long nowMs();
// Path of the built musdir binary.
std::string musdirBinary();

// A run with its standard output and standard error apart.
struct SplitResult {
  std::string output;   // standard output
  std::string errors;   // standard error
  int exitStatus = -1;  // -1 when it did not exit normally
  int signal = 0;
};

struct SplitRun {
  std::vector<std::string> args;
  Bytes input;                // fed on standard input, which is closed afterwards
  bool unprivileged = false;  // run as the user nobody when the test runs as root, so that
                              // permissions refuse as they refuse everyone else
  int timeoutMs = 20000;
};

// Runs the built musdir in `directory` as `run` says; an unprivileged run runs a copy of it
// that any user can reach (programForAnyUser), since the build tree may lie below a folder
// that only its owner may enter.
SplitResult runMusdirSplit(const std::string& directory, const SplitRun& run);
// The user id the program runs under for SplitRun::unprivileged.
unsigned unprivilegedUid();

struct TempDir;
// A copy of the built program in dir, which dir's permissions then let any user reach and
// run.
std::string programForAnyUser(const TempDir& dir);

// A run of the built musdir started in the background, for a test that acts on it while
// it runs (feeds its pipes, signals it, reads its terminal) and waits for it itself.
struct BackgroundRun {
  std::vector<std::string> args;  // after the program's name
  std::string directory;          // where it runs; empty for the test's own folder
  int output = -1;                // the descriptor of its standard output; -1 for /dev/null
  int errors = -1;                // the same for standard error
  std::string errorsFile;         // else a file made anew for standard error, when named
  // Settings of its environment: NAME=value sets one, NAME alone removes it.
  std::vector<std::string> environment;
  long openFilesLimit = 0;  // its soft limit of open files; 0 keeps the test's
};
// The run's process id; throws where it cannot be started. The descriptors stay the
// caller's.
int startMusdir(const BackgroundRun& run);

// A new pseudo-terminal of `columns` columns: the program's side in `slave`, the test's
// in `master`. Raw: the bytes as written, no carriage return added to a line feed.
void openTerminal(int& master, int& slave, int columns = 80, bool raw = false);
// Reads what the terminal's master side gets into `seen` until `enough` holds for it, the
// other side is closed or `ms` have passed.
void readTerminal(int master, std::string& seen, const std::function<bool(const std::string&)>& enough, int ms);
