// The options as --help, the man page and the README's table name them, each held to the
// program's own table of options: an option missing from any of them, or one named there
// that the program does not take, fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_line/options.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

// The source tree this test was built from.
const std::filesystem::path SOURCE = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();

using Forms = std::set<std::string>;

// Every option as a user writes it: "-o" for the letter, "--output-dir=DIR" for the name.
Forms formsInTable() {
  Forms forms;
  for (const OptionRow& row : OPTIONS) {
    if (hasLetter(row)) forms.insert(std::string("-") + static_cast<char>(row.code));
    forms.insert(std::string("--") + row.name + (row.value ? std::string("=") + row.value : ""));
  }
  return forms;
}

// The words of `text` that start with a dash, split at blanks, commas, slashes and
// backquotes.
void addForms(const std::string& text, Forms& forms) {
  std::string word;
  for (const char c : text + " ") {
    if (c == ' ' || c == ',' || c == '/' || c == '`') {
      if (word.size() >= 2 && word[0] == '-') forms.insert(word);
      word.clear();
    } else {
      word += c;
    }
  }
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// --help's option lines: those whose first word starts with a dash, up to the two blanks
// before the description.
Forms formsInHelp(const std::string& help) {
  Forms forms;
  for (const std::string& line : linesOf(help)) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || start == 0 || line[start] != '-') continue;
    addForms(line.substr(start, line.find("  ", start) - start), forms);
  }
  return forms;
}

// One line of roff as it is printed: the macro dropped, its arguments run together (as
// .BR and .RB alternate fonts without a blank), quotes and font changes gone.
std::string roffPrinted(const std::string& line) {
  std::string printed;
  bool quoted = false;
  for (std::size_t k = line.find(' ') == std::string::npos ? line.size() : line.find(' ') + 1; k < line.size(); ++k) {
    const char c = line[k];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      continue;
    } else if (c == '\\' && k + 1 < line.size() && line[k + 1] == 'f') {
      k += 2;  // \fI, \fR, \fB
    } else if (c == '\\' && k + 1 < line.size() && line[k + 1] == '-') {
      printed += '-';
      ++k;
    } else {
      printed += c;
    }
  }
  return printed;
}

// The man page's option headings: the line after each .TP in the OPTIONS section.
Forms formsInManPage(const std::string& page) {
  Forms forms;
  bool inOptions = false, heading = false;
  for (const std::string& line : linesOf(page)) {
    if (line.starts_with(".SH")) inOptions = line == ".SH OPTIONS";
    if (!inOptions) continue;
    if (heading) addForms(roffPrinted(line), forms);
    heading = line == ".TP";
  }
  return forms;
}

// The first column of the README's table of options; each `...` in it is one option, its
// value apart ("-o DIR") or joined ("--jobs=N"), a bar escaped in the table as \|.
Forms formsInReadme(const std::string& readme) {
  Forms forms;
  bool inTable = false;
  for (std::string line : linesOf(readme)) {
    if (line == "| option | does |") {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    if (!line.starts_with("|")) break;
    for (std::size_t at; (at = line.find("\\|")) != std::string::npos;) line.replace(at, 2, "\x01");
    std::string column = line.substr(1, line.find('|', 1) - 1);
    for (char& c : column)
      if (c == '\x01') c = '|';
    std::string spans;
    for (std::size_t open = column.find('`'); open != std::string::npos; open = column.find('`', open)) {
      const std::size_t close = column.find('`', open + 1);
      const std::string span = column.substr(open + 1, close - open - 1);
      spans += span.substr(0, span.find(' ')) + " ";
      open = close + 1;
    }
    addForms(spans, forms);
  }
  return forms;
}

TEST(OptionDocs, HelpManPageAndReadmeNameEveryOptionOfTheTable) {
  const Forms table = formsInTable();
  ASSERT_EQ(table.size(), 25u) << "sixteen options, nine of them with a letter";
  TempDir dir;
  const ProcessResult help = runMusdir(dir.path, {}, 20000, {"--help"});
  ASSERT_EQ(help.exitStatus, 0);
  EXPECT_EQ(formsInHelp(help.output), table) << "--help";
  EXPECT_EQ(formsInManPage(textOf(readFileBytes((SOURCE / "doc/musdir.1").string()))), table) << "doc/musdir.1";
  EXPECT_EQ(formsInReadme(textOf(readFileBytes((SOURCE / "README.md").string()))), table) << "README.md";
}

// The reading of each text finds what a changed line takes away.
TEST(OptionDocs, AnOptionLeftOutOfATextIsMissedThere) {
  EXPECT_EQ(formsInHelp("Usage: x\n  -s, --short   one line\n      --utf8    in UTF-8\n   and -q\n"),
            (Forms{"-s", "--short", "--utf8"}));
  EXPECT_EQ(formsInManPage(".SH OPTIONS\n.TP\n.BR \\-o \", \" \\-\\-output\\-dir =\\fIDIR\\fR\nSee \\-q.\n.TP\n"
                           ".BR \\-\\-kind = lnx | ark\n.SH MORE\n.TP\n.B \\-\\-gone\n"),
            (Forms{"-o", "--output-dir=DIR", "--kind=lnx|ark"}));
  EXPECT_EQ(formsInReadme("| option | does |\n|---|---|\n| `-j N`, `--jobs=N` | jobs, not `-x` |\n"
                          "| `--kind=lnx\\|ark` | kind |\n\n| `--after` | |\n"),
            (Forms{"-j", "--jobs=N", "--kind=lnx|ark"}));
}

}  // namespace
