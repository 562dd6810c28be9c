// The progress line fits the terminal's width in columns: a wide character (CJK, most
// emoji) takes two, so that a name of them never wraps the line and leaves stale rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/collection_run.h"

namespace {

// The columns that UTF-8 text takes on a terminal, for the characters used here: two for
// a character of three bytes or more (the CJK ones and emoji), one for any other.
std::size_t columnsOf(const std::string& text) {
  std::size_t columns = 0;
  for (std::size_t k = 0; k < text.size();) {
    const auto lead = static_cast<unsigned char>(text[k]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    columns += length >= 3 ? 2 : 1;
    k += length;
  }
  return columns;
}

TEST(CommandLineProgress, TheLineFitsTheTerminalInColumns) {
  TempDir dir;
  std::string wide;
  for (int k = 0; k < 25; ++k) wide += "\xE6\x9B\xB2";  // 曲, two columns each
  const std::string slow = wide + ".lnx";
  ASSERT_EQ(::mkfifo(dir.file(slow).c_str(), 0600), 0);
  constexpr int COLUMNS = 40;
  int master = -1, slave = -1;
  openTerminal(master, slave, COLUMNS);
  BackgroundRun run;
  run.args = {"-s", slow};
  run.directory = dir.path;
  run.errors = slave;
  run.environment = {"TERM=xterm"};
  const pid_t pid = startMusdir(run);
  ::close(slave);
  const int feed = ::open(dir.file(slow).c_str(), O_WRONLY);
  std::string seen;
  readTerminal(
      master, seen, [](const std::string& text) { return text.find("\x1b[K") != std::string::npos; }, 10000);
  ::close(feed);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  const std::size_t start = seen.find('\r');
  const std::size_t end = seen.find("\x1b[K");
  ASSERT_TRUE(start != std::string::npos && end != std::string::npos) << seen;
  const std::string line = seen.substr(start + 1, end - start - 1);
  EXPECT_LT(columnsOf(line), static_cast<std::size_t>(COLUMNS)) << line;
  EXPECT_TRUE(line.starts_with("0/1 archives, 0 failed, 0 songs  \xE6\x9B\xB2")) << line;
}

}  // namespace
