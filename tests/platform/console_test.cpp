// The console's output read back: ANSI output through a terminal interpreter must show
// what the model holds; plain output must be a clean transcript of the rows.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <random>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <variant>
#include <vector>

#include "platform/console.h"
#include "support/text.h"
#include "support/vt_screen.h"

namespace {

const std::string BANNER = ".ARK/LNX (sids) viewer. Input the name of a file.";
const std::string FORMAT_PROMPT = "(S)hort or (L)ong format ? ";

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) != 0) ADD_FAILURE() << "pipe: " << errno;
    read = fds[0];
    write = fds[1];
    ::fcntl(read, F_SETFL, ::fcntl(read, F_GETFL) | O_NONBLOCK);
  }
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  // Whatever has arrived so far.
  std::string drain() const {
    std::string out;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(read, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
};

std::string trimmedRow(const VtScreen& vt, int row) { return vtTrimmedRow(vt, row); }

// A console that draws with ANSI sequences into fd, whatever fd is.
Console ansiConsole(int fd, int rows, int columns, CursorStyle style = CursorStyle::Decscusr) {
  return terminalConsole(fd, rows, columns, style);
}

// Every row and the cursor of the interpreted output agree with the model (the
// terminal may be wider than the model; its further columns stay blank).
void expectSameScreen(const Console& console, const VtScreen& vt, const std::string& context) {
  const Screen& screen = console.screen;
  ASSERT_EQ(vt.rows, screen.rows);
  for (int r = 1; r <= screen.rows; ++r) {
    const std::string row = vtRow(vt, r);
    EXPECT_EQ(row.substr(0, static_cast<std::size_t>(screen.columns)), screenRow(screen, r))
        << context << ", row " << r;
    EXPECT_EQ(row.find_first_not_of(' ', static_cast<std::size_t>(screen.columns)), std::string::npos)
        << context << ", row " << r << " beyond the model's columns";
  }
  EXPECT_EQ(vt.cursorRow, screen.cursorRow) << context;
  EXPECT_EQ(vt.cursorColumn, screen.cursorColumn) << context;
  // The terminal's wrap may never be left pending: the next byte would land elsewhere.
  EXPECT_FALSE(vt.pendingWrap) << context;
}

TEST(ConsoleAnsi, DialogueWithWrapsAndScrollLooksLikeTheModel) {
  Pipe pipe;
  Console console = ansiConsole(pipe.write, 6, 80);
  VtScreen vt = makeVtScreen(6, 80);
  feedVt(vt, "junk left by the shell\r\nmore junk");
  clearScreen(console);
  writeText(console, bytesOf(BANNER));
  writeLineEnd(console);
  writeText(console, bytesOf("? "));
  writeRaw(console, bytesOf(std::string(78, 'n')));  // the echo reaches the edge exactly
  writeRaw(console, bytesOf("tail"));
  writeLineEnd(console);
  writeText(console, bytesOf(FORMAT_PROMPT));
  writeText(console, bytesOf(std::string(60, 'w')));  // does not fit: a new row
  locate(console, 6, 1);
  writeRaw(console, bytesOf(std::string(80, 'b')));  // the bottom row's edge: a scroll
  writeRaw(console, bytesOf("after"));
  beep(console);
  beep(console);
  flushConsole(console);
  feedVt(vt, pipe.drain());
  expectSameScreen(console, vt, "dialogue");
  EXPECT_EQ(trimmedRow(vt, 1), "? " + std::string(78, 'n'));  // the banner scrolled away
  EXPECT_EQ(trimmedRow(vt, 5), std::string(80, 'b'));
  EXPECT_EQ(trimmedRow(vt, 6), "after");
  EXPECT_EQ(vt.bells, 2);
  EXPECT_TRUE(console.pending.empty());
}

TEST(ConsoleAnsi, NothingIsSentBeforeAFlush) {
  Pipe pipe;
  Console console = ansiConsole(pipe.write, 25, 80);
  clearScreen(console);
  writeText(console, bytesOf(BANNER));
  EXPECT_EQ(pipe.drain(), "");
  flushConsole(console);
  EXPECT_EQ(pipe.drain(), "\x1b[H\x1b[2J" + BANNER);
  flushConsole(console);
  EXPECT_EQ(pipe.drain(), "");
}

struct RandomCase {
  int rows;
  int columns;          // the model's
  int terminalColumns;  // the interpreter's: a wider terminal than 80 columns too
};

void PrintTo(const RandomCase& c, std::ostream* os) {
  *os << c.rows << "x" << c.columns << " on " << c.terminalColumns;
}

class ConsoleRandom : public testing::TestWithParam<RandomCase> {};

// Random operations, many of them reaching the right edge or the last row, must keep
// the terminal's screen and cursor where the model has them.
TEST_P(ConsoleRandom, TerminalFollowsTheModel) {
  const RandomCase c = GetParam();
  std::mt19937 random(static_cast<unsigned>(c.rows * 1000 + c.columns * 7 + c.terminalColumns));
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 60; ++round) {
    Pipe pipe;
    Console console = ansiConsole(pipe.write, c.rows, c.columns);
    VtScreen vt = makeVtScreen(c.rows, c.terminalColumns);
    clearScreen(console);
    int beeps = 0;
    std::string log;
    for (int step = 0; step < 80; ++step) {
      const int op = below(12);
      if (op < 6) {
        // Lengths around the rest of the row, so that the edge is hit often.
        const int rest = c.columns - console.screen.cursorColumn + 1;
        const int length = std::max(0, rest + below(5) - 2 + (below(4) == 0 ? below(2 * c.columns) : 0));
        Bytes text;
        for (int i = 0; i < length; ++i)
          text.push_back(static_cast<Byte>(below(8) == 0 ? 0x80 + below(128) : 'a' + below(26)));
        if (op < 3)
          writeText(console, text);
        else
          writeRaw(console, text);
        log += (op < 3 ? " text" : " raw") + std::to_string(length);
      } else if (op < 8) {
        writeLineEnd(console);
        log += " end";
      } else if (op < 10) {
        const int row = below(3) == 0 ? c.rows : 1 + below(c.rows);
        const int column = below(3) == 0 ? c.columns : 1 + below(c.columns);
        locate(console, row, column);
        log += " at" + std::to_string(row) + "," + std::to_string(column);
      } else if (op == 10) {
        beep(console);
        ++beeps;
      } else if (below(4) == 0) {
        clearScreen(console);
        log += " clear";
      }
      if (below(3) == 0) {
        flushConsole(console);
        feedVt(vt, pipe.drain());
      }
    }
    flushConsole(console);
    feedVt(vt, pipe.drain());
    expectSameScreen(console, vt, "round " + std::to_string(round) + ":" + log);
    EXPECT_EQ(vt.bells, beeps);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ConsoleRandom,
                         testing::Values(RandomCase{25, 80, 80}, RandomCase{6, 80, 80}, RandomCase{4, 80, 132},
                                         RandomCase{3, 12, 12}, RandomCase{1, 5, 5}),
                         [](const testing::TestParamInfo<RandomCase>& info) {
                           return std::to_string(info.param.rows) + "x" + std::to_string(info.param.columns) + "on" +
                                  std::to_string(info.param.terminalColumns);
                         });

TEST(ConsoleAnsi, ControlBytesAreDrawnAsQuestionMarks) {
  Pipe pipe;
  Console console = ansiConsole(pipe.write, 5, 20);
  VtScreen vt = makeVtScreen(5, 20);
  clearScreen(console);
  writeRaw(console, Bytes{'A', 0x01, 0x1B, 0x07, 0x7F, 0x0D, 'B'});
  flushConsole(console);
  const std::string out = pipe.drain();
  feedVt(vt, out);
  EXPECT_EQ(trimmedRow(vt, 1), "A?????B");
  EXPECT_EQ(vt.bells, 0);
  EXPECT_EQ(vt.cursorColumn, 8);
  EXPECT_EQ(console.screen.cells[0][1], 0x01);  // the model keeps the byte itself
}

// In a UTF-8 locale each cell goes out as its code page 437 character, the control bytes
// as their glyphs; a terminal that decodes UTF-8 then shows the model cell for cell.
TEST(ConsoleAnsi, InAUtf8LocaleCellsAreDrawnAsCodePage437Characters) {
  Pipe pipe;
  Console console = ansiConsole(pipe.write, 5, 20);
  std::get<TerminalWriter>(console.writer).utf8 = true;
  VtScreen vt = makeVtScreen(5, 20);
  vt.utf8 = true;
  clearScreen(console);
  writeRaw(console, Bytes{'A', 0x01, 0x04, 0x1B, 0x07, 0x7F, 0x82, 0xE1, 0xFF, 0x00, 'B'});
  // A row that ends on a character of two bytes, wrapping to the next.
  locate(console, 2, 18);
  writeRaw(console, Bytes{0xB3, 0xC4, 0xDA, 0x9C});
  flushConsole(console);
  const std::string out = pipe.drain();
  feedVt(vt, out);
  EXPECT_EQ(trimmedRow(vt, 1), "A\u263A\u2666\u2190\u2022\u2302\u00E9\u00DF\u00A0 B");
  EXPECT_EQ(trimmedRow(vt, 2), std::string(17, ' ') + "\u2502\u2500\u250C");
  EXPECT_EQ(trimmedRow(vt, 3), "\u00A3");
  EXPECT_EQ(vt.bells, 0);
  EXPECT_EQ(vt.cursorRow, console.screen.cursorRow);
  EXPECT_EQ(vt.cursorColumn, console.screen.cursorColumn);
  EXPECT_FALSE(vt.pendingWrap);
  for (char c : out)
    EXPECT_TRUE(c == 0x1B || c == '\r' || c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
  EXPECT_EQ(console.screen.cells[0][1], 0x01);  // the model keeps the byte itself
}

// After a new size (or a stop) the terminal's screen is unknown: the next flush draws it
// whole from the model, bytes from 0x80 on, the cursor and its insert shape included.
TEST(ConsoleAnsi, ANewSizeDrawsTheWholeScreenAgain) {
  Pipe pipe;
  Console console = ansiConsole(pipe.write, 6, 80);
  clearScreen(console);
  writeText(console, bytesOf(BANNER));
  writeLineEnd(console);
  writeRaw(console, Bytes{'?', ' ', 0xE9, 0x82, 'x'});
  writeLineEnd(console);
  writeRaw(console, bytesOf(std::string(80, 'w')));
  writeRaw(console, bytesOf("tail"));
  setCursorShape(console, true);
  flushConsole(console);
  pipe.drain();
  resizeConsole(console, 3, 40);  // the cursor's row 4 becomes row 3
  VtScreen vt = makeVtScreen(3, 40);
  feedVt(vt, "shell prompt $ \x1b[4 q");
  flushConsole(console);
  feedVt(vt, pipe.drain());
  expectSameScreen(console, vt, "after the resize");
  EXPECT_EQ(trimmedRow(vt, 1), "? \xE9\x82x");
  EXPECT_EQ(trimmedRow(vt, 3), "tail");
  EXPECT_EQ(vt.cursorShape, 2);
  resizeConsole(console, 3, 80);  // the cells hidden by the narrow window come back
  resizeVt(vt, 3, 80);
  flushConsole(console);
  feedVt(vt, pipe.drain());
  expectSameScreen(console, vt, "widened again");
  EXPECT_EQ(trimmedRow(vt, 2), std::string(80, 'w'));
}

// On a real pseudo-terminal: the size comes from the terminal, and what arrives on the
// other side shows the model.
struct PtySize {
  unsigned short rows;
  unsigned short columns;
  int expectedRows;
  int expectedColumns;
};

void PrintTo(const PtySize& c, std::ostream* os) { *os << c.rows << "x" << c.columns; }

class ConsolePty : public testing::TestWithParam<PtySize> {};

TEST_P(ConsolePty, SizeFromTheTerminalAndOutputReadBack) {
  const PtySize p = GetParam();
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = p.rows;
  size.ws_col = p.columns;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  Console console = openConsole(slave);
  EXPECT_TRUE(drawsOnTerminal(console));
  EXPECT_EQ(console.screen.rows, p.expectedRows);
  EXPECT_EQ(console.screen.columns, p.expectedColumns);
  EXPECT_EQ(console.screen.cells.size(), static_cast<std::size_t>(p.expectedRows));

  const int terminalColumns = p.columns > 0 ? p.columns : 80;
  VtScreen vt = makeVtScreen(console.screen.rows, terminalColumns);
  clearScreen(console);
  writeText(console, bytesOf(BANNER));
  writeLineEnd(console);
  writeText(console, bytesOf("? "));
  writeRaw(console, bytesOf(std::string(static_cast<std::size_t>(console.screen.columns * 2), 'x')));
  locate(console, console.screen.rows, 1);
  writeRaw(console, bytesOf(std::string(static_cast<std::size_t>(console.screen.columns), 'z')));
  writeText(console, bytesOf("end"));
  flushConsole(console);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  std::string out;
  char buffer[4096];
  for (int tries = 0; tries < 200; ++tries) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      tries = 0;
    } else {
      ::usleep(1000);
    }
  }
  feedVt(vt, out);
  expectSameScreen(console, vt, "pty");
  ::close(slave);
  ::close(master);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ConsolePty,
                         testing::Values(PtySize{30, 120, 30, 80}, PtySize{24, 80, 24, 80}, PtySize{10, 50, 10, 50},
                                         PtySize{0, 0, 25, 80}),
                         [](const testing::TestParamInfo<PtySize>& info) {
                           return std::to_string(info.param.rows) + "x" + std::to_string(info.param.columns);
                         });

TEST(ConsoleOpen, PipeIsPlainTextOfTwentyFiveRowsAndEightyColumns) {
  Pipe pipe;
  Console console = openConsole(pipe.write);
  EXPECT_FALSE(drawsOnTerminal(console));
  EXPECT_TRUE(std::holds_alternative<PlainWriter>(console.writer));
  EXPECT_EQ(console.screen.rows, 25);
  EXPECT_EQ(console.screen.columns, 80);
}

// A writer's table takes a handler only of exactly its event's type, so that a handler
// whose byte became an int cannot be named in it (the table would not compile) and go
// unnoticed.
using CellPutHandler = decltype(WriterEvents<PlainWriter>{}.cellPut);
static_assert(std::is_constructible_v<CellPutHandler, void (*)(const Screen&, Bytes&, PlainWriter&, Byte)>);
static_assert(!std::is_constructible_v<CellPutHandler, void (*)(const Screen&, Bytes&, PlainWriter&, int)>);
static_assert(!std::is_constructible_v<CellPutHandler, void (*)(const Screen&, Bytes&, TerminalWriter&, Byte)>);

TEST(ConsoleOpen, ModelConsoleWritesNothing) {
  Console console = modelConsole(25, 80);
  writeText(console, bytesOf(BANNER));
  writeLineEnd(console);
  flushConsole(console);
  finishConsole(console);
  EXPECT_TRUE(console.pending.empty());
  EXPECT_EQ(console.fd, -1);
}

struct StyleCase {
  const char* term;
  CursorStyle style;
};

void PrintTo(const StyleCase& c, std::ostream* os) {
  if (c.term)
    *os << "TERM=\"" << c.term << '"';
  else
    *os << "TERM unset";
}

// xterm-256color: xterm_256color; the empty and the unset TERM by name.
std::string termCaseName(const testing::TestParamInfo<StyleCase>& info) {
  if (!info.param.term) return "unset";
  std::string name = info.param.term;
  if (name.empty()) return "empty";
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

const char* styleName(CursorStyle style) {
  switch (style) {
    case CursorStyle::None: return "None";
    case CursorStyle::Decscusr: return "Decscusr";
    case CursorStyle::DecscusrVte: return "DecscusrVte";
    case CursorStyle::LinuxConsole: return "LinuxConsole";
  }
  return "Unknown";
}

class CursorStyles : public testing::TestWithParam<StyleCase> {};

TEST_P(CursorStyles, ChosenByTerminalKind) {
  EXPECT_EQ(cursorStyleFor(GetParam().term), GetParam().style) << (GetParam().term ? GetParam().term : "(none)");
}

INSTANTIATE_TEST_SUITE_P(
    Terms, CursorStyles,
    testing::Values(StyleCase{"xterm", CursorStyle::Decscusr}, StyleCase{"xterm-256color", CursorStyle::Decscusr},
                    StyleCase{"tmux-256color", CursorStyle::Decscusr},
                    StyleCase{"screen-256color", CursorStyle::Decscusr},
                    StyleCase{"vte-256color", CursorStyle::DecscusrVte},
                    StyleCase{"linux", CursorStyle::LinuxConsole}, StyleCase{"screen", CursorStyle::None},
                    StyleCase{"rxvt-unicode", CursorStyle::None}, StyleCase{"dumb", CursorStyle::None},
                    StyleCase{"", CursorStyle::None}, StyleCase{nullptr, CursorStyle::None}),
    termCaseName);

struct ShapeCase {
  CursorStyle style;
  int overwriteShape;  // DECSCUSR value, -1 for none
  int insertShape;
  int overwriteLinux;  // Linux console value, -1 for none
  int insertLinux;
  int restoredShape;
  int restoredLinux;
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << styleName(c.style); }

class CursorShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(CursorShapes, InsertOverwriteAndRestore) {
  const ShapeCase c = GetParam();
  Pipe pipe;
  Console console = ansiConsole(pipe.write, 5, 20, c.style);
  writeRaw(console, bytesOf("ab"));
  setCursorShape(console, false);  // before insert mode was ever shown: the user's own shape
  flushConsole(console);
  VtScreen vt = makeVtScreen(5, 20);
  feedVt(vt, pipe.drain());
  EXPECT_EQ(vt.cursorShape, -1);
  EXPECT_EQ(vt.linuxCursor, -1);
  setCursorShape(console, true);
  flushConsole(console);
  feedVt(vt, pipe.drain());
  EXPECT_EQ(vt.cursorShape, c.insertShape);
  EXPECT_EQ(vt.linuxCursor, c.insertLinux);
  setCursorShape(console, false);
  flushConsole(console);
  feedVt(vt, pipe.drain());
  EXPECT_EQ(vt.cursorShape, c.overwriteShape);
  EXPECT_EQ(vt.linuxCursor, c.overwriteLinux);
  EXPECT_EQ(vt.ignored, 0);
  EXPECT_EQ(trimmedRow(vt, 1), "ab");  // no stray characters from a sequence
  EXPECT_EQ(vt.cursorColumn, 3);

  feedVt(vt, "\x1b[?25l");
  EXPECT_FALSE(vt.cursorVisible);
  feedVt(vt, cursorRestoreBytesFor(c.style));
  EXPECT_TRUE(vt.cursorVisible);
  EXPECT_EQ(vt.cursorShape, c.restoredShape);
  EXPECT_EQ(vt.linuxCursor, c.restoredLinux);
  EXPECT_EQ(trimmedRow(vt, 1), "ab");
}

// The terminal's own shape at the end is the default one (0), not a shape of our choice.
INSTANTIATE_TEST_SUITE_P(Styles, CursorShapes,
                         testing::Values(ShapeCase{CursorStyle::Decscusr, 4, 2, -1, -1, 0, -1},
                                         ShapeCase{CursorStyle::DecscusrVte, 4, 2, -1, -1, 0, -1},
                                         ShapeCase{CursorStyle::LinuxConsole, -1, -1, 2, 6, -1, 0},
                                         ShapeCase{CursorStyle::None, -1, -1, -1, -1, -1, -1}),
                         [](const testing::TestParamInfo<ShapeCase>& info) {
                           return std::string(styleName(info.param.style));
                         });

TEST(CursorRestore, BuiltOnceForThisProcess) {
  const Bytes& first = cursorRestoreBytes();
  EXPECT_EQ(&first, &cursorRestoreBytes());
  EXPECT_EQ(first, cursorRestoreBytesFor(cursorStyleFor(std::getenv("TERM"))));
}

// Plain text on a pipe, as the program writes it when its output is no terminal.

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start) + "<no line end>");
  return lines;
}

// Keys typed at the name prompt, with the flush before every key that the dialogue makes.
void typeLine(Console& console, const std::string& typed) {
  writeText(console, bytesOf("? "));
  for (char c : typed) {
    flushConsole(console);
    writeRaw(console, Bytes{static_cast<Byte>(c)});
  }
  flushConsole(console);
}

TEST(ConsolePlain, TranscriptOfATypicalRun) {
  Pipe pipe;
  Console console = openConsole(pipe.write);
  clearScreen(console);
  writeText(console, bytesOf(BANNER));
  writeLineEnd(console);
  typeLine(console, "songs,x");  // refused: a second value
  writeLineEnd(console);
  writeLineEnd(console);
  writeText(console, Bytes(15, ' '));
  writeLineEnd(console);
  typeLine(console, "songs.lnx");
  writeLineEnd(console);
  writeLineEnd(console);
  writeText(console, bytesOf(FORMAT_PROMPT));
  flushConsole(console);  // waiting for the key
  setCursorShape(console, false);
  beep(console);
  writeText(console, bytesOf("L"));
  writeLineEnd(console);
  flushConsole(console);
  for (const char* countdown : {"   2", "   1", "   0"}) {
    locate(console, 6, 1);
    writeText(console, bytesOf(countdown));
    writeLineEnd(console);
    flushConsole(console);
  }
  writeLineEnd(console);
  writeRaw(console, bytesOf("Error 05 occurred in module MUSDIR   at address 0001:0042"));
  writeLineEnd(console);
  finishConsole(console);

  const std::string out = pipe.drain();
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(out.find('\x07'), std::string::npos);
  // Row 6, the count-down's, is the empty row of the dialogue here; the refused line has
  // moved the format prompt down to row 7, so the report's line end leaves a row that
  // was written out before, and no empty line comes between.
  const std::vector<std::string> expected = {
      BANNER,
      "? songs,x",
      "",
      std::string(15, ' '),
      "? songs.lnx",
      "",
      FORMAT_PROMPT + "L",
      "   2",
      "   1",
      "   0",
      "Error 05 occurred in module MUSDIR   at address 0001:0042",
  };
  EXPECT_EQ(linesOf(out), expected);
}

// Without a refused line the count-down's row 6 lies below the format prompt, and the
// report's line end passes the empty row 7.
TEST(ConsolePlain, TranscriptOfAFailureInTheDataPass) {
  Pipe pipe;
  Console console = openConsole(pipe.write);
  clearScreen(console);
  writeText(console, bytesOf(BANNER));
  writeLineEnd(console);
  typeLine(console, "tunes.ark");
  writeLineEnd(console);
  writeLineEnd(console);
  writeText(console, bytesOf(FORMAT_PROMPT));
  flushConsole(console);
  writeText(console, bytesOf("S"));
  writeLineEnd(console);
  for (const char* countdown : {"   4", "   1"}) {
    locate(console, 6, 1);
    writeText(console, bytesOf(countdown));
    writeLineEnd(console);
    flushConsole(console);
  }
  writeLineEnd(console);
  writeRaw(console, bytesOf("Error 57 occurred in module MUSDIR   at address 0003:0010"));
  writeLineEnd(console);
  finishConsole(console);
  // clang-format off
  const std::vector<std::string> expected = {
      BANNER, "? tunes.ark", "", FORMAT_PROMPT + "S", "   4", "   1", "",
      "Error 57 occurred in module MUSDIR   at address 0003:0010",
  };
  // clang-format on
  EXPECT_EQ(linesOf(pipe.drain()), expected);
}

TEST(ConsolePlain, RowLeftWithoutALineEndStillEndsItsLine) {
  Pipe pipe;
  Console console = openConsole(pipe.write);
  clearScreen(console);
  writeText(console, bytesOf(BANNER));
  writeLineEnd(console);
  typeLine(console, "tunes");
  writeRaw(console, bytesOf("*Break*"));
  flushConsole(console);
  EXPECT_EQ(pipe.drain(), BANNER + "\n? tunes*Break*");  // shown at once, line still open
  finishConsole(console);
  EXPECT_EQ(pipe.drain(), "\n");
  finishConsole(console);
  EXPECT_EQ(pipe.drain(), "");
}

TEST(ConsolePlain, RowsLeftByWrapAndLocateAndRedrawnRows) {
  Pipe pipe;
  Console console = openConsole(pipe.write);
  clearScreen(console);
  writeRaw(console, bytesOf(std::string(85, 'w')));  // a wrap leaves row 1
  locate(console, 4, 3);                             // row 2 left by a locate
  writeRaw(console, bytesOf("abc"));
  flushConsole(console);
  locate(console, 4, 4);  // the same row: nothing goes out
  writeRaw(console, bytesOf("X"));
  locate(console, 1, 1);  // changed inside what was written out: the row starts over
  locate(console, 2, 1);  // row 1 unchanged since written out: nothing
  finishConsole(console);
  EXPECT_EQ(linesOf(pipe.drain()), (std::vector<std::string>{std::string(80, 'w'), "wwwww", "  abc", "  aXc"}));
}

TEST(ConsolePlain, ScrolledRowsKeepTheirOwnLengths) {
  Pipe pipe;
  Console console = openConsole(pipe.write);
  for (int i = 1; i <= 30; ++i) {
    writeText(console, bytesOf(std::string(static_cast<std::size_t>(i), 'a' + i % 26)));
    writeLineEnd(console);
  }
  writeRaw(console, bytesOf(std::string(80, 'q') + "rr"));  // a wrap on the last row scrolls too
  locate(console, 22, 1);                                   // row 22 now holds line 29
  writeRaw(console, bytesOf("Z"));
  finishConsole(console);
  std::vector<std::string> expected;
  for (int i = 1; i <= 30; ++i) expected.push_back(std::string(static_cast<std::size_t>(i), 'a' + i % 26));
  expected.push_back(std::string(80, 'q'));
  expected.push_back("rr");
  expected.push_back(concat({"Z", std::string(28, 'a' + 29 % 26)}));
  EXPECT_EQ(linesOf(pipe.drain()), expected);
}

// A line put at a row in one step (the count-down's way) must leave the transcript, the
// model and the cursor as the locate, the text and the line end do, whatever came before:
// open rows, rows written out and changed, wraps and scrolls, on screens of any size.
TEST(ConsolePlain, ALineAtARowInOneStepIsTheSameAsItsThreeSteps) {
  std::mt19937 random(20261223);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (const auto& [rows, columns] : std::vector<std::pair<int, int>>{{25, 80}, {7, 20}, {2, 6}, {1, 5}}) {
    for (int round = 0; round < 40; ++round) {
      Pipe onePipe, threePipe;
      Console one = plainConsole(onePipe.write, rows, columns);
      Console three = plainConsole(threePipe.write, rows, columns);
      std::string log;
      for (int step = 0; step < 60; ++step) {
        const int op = below(10);
        const auto both = [&](auto action) {
          action(one);
          action(three);
        };
        if (op < 4) {
          const int row = 1 + below(rows + 1) - (below(5) == 0 ? 1 : 0);
          const Bytes text(static_cast<std::size_t>(below(columns + 2)), static_cast<Byte>('a' + below(26)));
          writeLineAt(one, row, text);
          locate(three, row, 1);
          writeText(three, text);
          writeLineEnd(three);
          log += " line" + std::to_string(row) + "," + std::to_string(text.size());
        } else if (op < 6) {
          const Bytes text(static_cast<std::size_t>(below(columns + 3)), static_cast<Byte>('A' + below(26)));
          both([&](Console& c) { writeRaw(c, text); });
          log += " raw" + std::to_string(text.size());
        } else if (op == 6) {
          both([](Console& c) { writeLineEnd(c); });
          log += " end";
        } else if (op == 7) {
          const int row = 1 + below(rows), column = 1 + below(columns);
          both([&](Console& c) { locate(c, row, column); });
          log += " at" + std::to_string(row) + "," + std::to_string(column);
        } else {
          both([](Console& c) { flushConsole(c); });
          log += " flush";
        }
        ASSERT_EQ(one.pending, three.pending) << rows << "x" << columns << log;
        ASSERT_EQ(one.screen.cells, three.screen.cells) << rows << "x" << columns << log;
        ASSERT_EQ(one.screen.cursorRow, three.screen.cursorRow) << rows << "x" << columns << log;
        ASSERT_EQ(one.screen.cursorColumn, three.screen.cursorColumn) << rows << "x" << columns << log;
      }
      finishConsole(one);
      finishConsole(three);
      ASSERT_EQ(onePipe.drain(), threePipe.drain()) << rows << "x" << columns << log;
    }
  }
}

// A run of cells within a row put in one step (writeRaw, for the writers that take runs)
// must leave the transcript, the model and the cursor as the same cells put one by one
// with their events (writeCells), whatever came before: rows open or written out and
// changed, runs that end just before the edge, wraps and scrolls, on screens of any size;
// and the model-only console, which takes runs too, must hold the same model.
TEST(ConsoleRuns, ARunOfCellsIsTheSameAsItsCellsOneByOne) {
  std::mt19937 random(20261226);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (const auto& [rows, columns] : std::vector<std::pair<int, int>>{{25, 80}, {7, 20}, {3, 6}, {1, 5}}) {
    for (int round = 0; round < 40; ++round) {
      Pipe runPipe, cellPipe;
      Console run = plainConsole(runPipe.write, rows, columns);
      Console cells = plainConsole(cellPipe.write, rows, columns);
      Console modelRun = modelConsole(rows, columns);
      Console modelCells = modelConsole(rows, columns);
      std::get<PlainWriter>(run.writer).utf8 = std::get<PlainWriter>(cells.writer).utf8 = round % 2 == 1;
      std::string log;
      for (int step = 0; step < 60; ++step) {
        const int op = below(10);
        const auto all = [&](auto action) {
          for (Console* c : {&run, &cells, &modelRun, &modelCells}) action(*c);
        };
        if (op < 5) {
          // Mostly runs that end before the edge; some reach it or go past it.
          const int rest = columns - run.screen.cursorColumn + 1;
          const int length = below(4) == 0 ? below(columns + 3) : 1 + below(rest);
          Bytes text;
          for (int i = 0; i < length; ++i)
            text.push_back(static_cast<Byte>(below(6) == 0 ? 0x80 + below(128) : 'a' + below(26)));
          writeRaw(run, text);
          writeRaw(modelRun, text);
          writeCells(cells, text);
          writeCells(modelCells, text);
          log += " raw" + std::to_string(length);
        } else if (op == 5) {
          const Bytes text(static_cast<std::size_t>(below(columns + 2)), static_cast<Byte>('A' + below(26)));
          all([&](Console& c) { writeText(c, text); });
          log += " text" + std::to_string(text.size());
        } else if (op == 6) {
          all([](Console& c) { writeLineEnd(c); });
          log += " end";
        } else if (op == 7) {
          const int row = 1 + below(rows), column = 1 + below(columns);
          all([&](Console& c) { locate(c, row, column); });
          log += " at" + std::to_string(row) + "," + std::to_string(column);
        } else if (op == 8) {
          all([](Console& c) { clearScreen(c); });
          log += " clear";
        } else {
          all([](Console& c) { flushConsole(c); });
          log += " flush";
        }
        const std::string context = std::to_string(rows) + "x" + std::to_string(columns) + log;
        ASSERT_EQ(run.pending, cells.pending) << context;
        ASSERT_EQ(run.screen.cells, cells.screen.cells) << context;
        ASSERT_EQ(run.screen.cursorRow, cells.screen.cursorRow) << context;
        ASSERT_EQ(run.screen.cursorColumn, cells.screen.cursorColumn) << context;
        ASSERT_EQ(modelRun.screen.cells, run.screen.cells) << context;
        ASSERT_EQ(modelCells.screen.cells, run.screen.cells) << context;
        ASSERT_EQ(modelRun.screen.cursorColumn, run.screen.cursorColumn) << context;
        ASSERT_EQ(modelRun.screen.cursorRow, run.screen.cursorRow) << context;
      }
      finishConsole(run);
      finishConsole(cells);
      ASSERT_EQ(runPipe.drain(), cellPipe.drain()) << rows << "x" << columns << log;
    }
  }
}

// A full pipe that only takes part of a write at a time: every byte arrives once, in order.
TEST(ConsoleFlush, PartialWritesToAFullPipeLoseNothing) {
  Pipe pipe;
  ::fcntl(pipe.write, F_SETFL, ::fcntl(pipe.write, F_GETFL) | O_NONBLOCK);
  ::fcntl(pipe.read, F_SETFL, ::fcntl(pipe.read, F_GETFL) & ~O_NONBLOCK);
  Console console = openConsole(pipe.write);
  std::string expected;
  for (int i = 0; i < 4000; ++i) {
    const std::string line = std::to_string(i) + std::string(70, 'a' + i % 26);
    writeText(console, bytesOf(line));
    writeLineEnd(console);
    expected += line + "\n";
  }
  std::string got;
  std::thread reader([&] {
    char buffer[1000];
    for (;;) {
      const ssize_t n = ::read(pipe.read, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
      ::usleep(50);
    }
  });
  flushConsole(console);
  ::close(pipe.write);
  pipe.write = -1;
  reader.join();
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

}  // namespace
