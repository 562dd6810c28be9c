// The screen model's rules, driven through the console calls the program makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/screen.h"
#include "support/screen_steps.h"

namespace {

// A case is a list of steps, each naming one console call; run makes the calls in order on a model
// console, and the tests then read the rows and the cursor from console.screen. Text and Raw stay
// separate because the cases expect row fitting from Text alone: an item too long for the rest of
// its row starts on the next one, while a raw write simply runs on over the edge.
enum class Op { Text, Raw, LineEnd, Locate, Clear };

// Only Text and Raw read text, and only Locate reads row and column; the defaults let the other
// operations be built from op alone.
struct Step {
  Op op;
  std::string text = "";
  int row = 0;
  int column = 0;
};

Step text(std::string t) { return Step{Op::Text, std::move(t)}; }
Step raw(std::string t) { return Step{Op::Raw, std::move(t)}; }
Step lineEnd() { return Step{Op::LineEnd}; }
Step at(int row, int column) { return Step{Op::Locate, "", row, column}; }
Step clear() { return Step{Op::Clear}; }

// The steps share one console, so each begins with the cells and the cursor that the step before
// it left. That makes their order part of the case.
void run(Console& console, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    switch (step.op) {
      case Op::Text: writeText(console, bytesOf(step.text)); break;
      case Op::Raw: writeRaw(console, bytesOf(step.text)); break;
      case Op::LineEnd: writeLineEnd(console); break;
      case Op::Locate: locate(console, step.row, step.column); break;
      case Op::Clear: clearScreen(console); break;
    }
  }
}

// Leading spaces stay, so a comparison still shows the column where the text begins: "  AB   " has
// its last non-space at index 3 and gives the first 4 characters, "  AB". A blank or empty row has
// no such index and gives "".
std::string trimmed(std::string row) {
  const std::size_t end = row.find_last_not_of(' ');
  return row.substr(0, end == std::string::npos ? 0 : end + 1);
}

struct ModelCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> rows;  // all rows of a 4 × 10 screen, trailing spaces removed
  // Where the cursor stands after the last step, counted from 1: the last cell of the screen is
  // row 4, column 10.
  int cursorRow;
  int cursorColumn;
};

// The case's name, not its steps, in test output.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

class ModelRules : public testing::TestWithParam<ModelCase> {};

TEST_P(ModelRules, RowsAndCursor) {
  const ModelCase& c = GetParam();
  // A new console for each case, so no cells or cursor carry over from another.
  Console console = modelConsole(4, 10);
  run(console, c.steps);
  std::vector<std::string> rows;
  // Trimming hides whether trailing spaces were written; the cursor checks below cover what the
  // rows can't show.
  for (int r = 1; r <= 4; ++r) rows.push_back(trimmed(screenRow(console.screen, r)));
  EXPECT_EQ(rows, c.rows);
  EXPECT_EQ(console.screen.cursorRow, c.cursorRow);
  EXPECT_EQ(console.screen.cursorColumn, c.cursorColumn);
}

// Row fitting, in numbers: from column 5 of 10 there are 6 cells left. The 7 letters CDEFGHI
// therefore start on row 2 and leave the cursor at column 8, while the 6 letters ABCDEF stay, fill
// column 10 and move the cursor to row 2, column 1. The names become parts of the test names, so
// they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Screen, ModelRules,
    testing::Values(
        // clang-format off
        ModelCase{"WrapAtTheEdge", {raw("ABCDEFGHIJKL")}, {"ABCDEFGHIJ", "KL", "", ""}, 2, 3},
        ModelCase{"ReachingTheEdgeMovesOn", {raw("ABCDEFGHIJ")}, {"ABCDEFGHIJ", "", "", ""}, 2, 1},
        ModelCase{"FullRowThenLineEndLeavesAnEmptyRow",
                  {raw("ABCDEFGHIJ"), lineEnd(), raw("X")}, {"ABCDEFGHIJ", "", "X", ""}, 3, 2},
        ModelCase{"LineEndAtTheLastRowScrolls",
                  {raw("A"), lineEnd(), raw("B"), lineEnd(), raw("C"), lineEnd(), raw("D"), lineEnd()},
                  {"B", "C", "D", ""}, 4, 1},
        ModelCase{"WrapAtTheLastRowScrollsAndRowOneIsLost",
                  {raw("1"), at(2, 1), raw("2"), at(3, 1), raw("3"), at(4, 1), raw("ABCDEFGHIJK")},
                  {"2", "3", "ABCDEFGHIJ", "K"}, 4, 2},
        ModelCase{"ReachingTheEdgeOfTheLastRowScrollsAtOnce",
                  {raw("1"), at(4, 1), raw("ABCDEFGHIJ")}, {"", "", "ABCDEFGHIJ", ""}, 4, 1},
        ModelCase{"ItemThatDoesNotFitStartsANewRow",
                  {raw("AB"), at(1, 5), text("CDEFGHI")}, {"AB", "CDEFGHI", "", ""}, 2, 8},
        ModelCase{"ItemThatFitsExactlyStaysOnTheRow",
                  {at(1, 5), text("ABCDEF")}, {"    ABCDEF", "", "", ""}, 2, 1},
        ModelCase{"LongItemAtColumnOneDoesNotStartANewRow",
                  {text("ABCDEFGHIJKL")}, {"ABCDEFGHIJ", "KL", "", ""}, 2, 3},
        ModelCase{"EmptyItemAtTheEdgeMovesNothing", {at(1, 10), text("")}, {"", "", "", ""}, 1, 10},
        ModelCase{"RowFittingAtTheLastRowScrolls",
                  {raw("1"), at(4, 8), text("ABCD")}, {"", "", "", "ABCD"}, 4, 5},
        ModelCase{"RawWriteHasNoRowFitting", {at(1, 5), raw("ABCDEFG")}, {"    ABCDEF", "G", "", ""}, 2, 2},
        ModelCase{"LocateThenWriteOverwrites",
                  {raw("HELLO"), at(1, 2), raw("A")}, {"HALLO", "", "", ""}, 1, 3},
        ModelCase{"LocateKeepsTheCursorOnTheScreen", {at(99, 99)}, {"", "", "", ""}, 4, 10},
        ModelCase{"LocateBelowOneGivesOne", {raw("X"), at(0, -3)}, {"X", "", "", ""}, 1, 1},
        ModelCase{"ClearBlanksAndHomes", {raw("ABC"), at(3, 4), raw("D"), clear()}, {"", "", "", ""}, 1, 1}),
    // clang-format on
    [](const testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

TEST(ScreenModel, NarrowScreenWrapsTheBannerAtItsOwnWidth) {
  Console console = modelConsole(25, 40);
  const std::string banner = ".ARK/LNX (sids) viewer. Input the name of a file.";
  // The banner has 49 characters: 40 fill row 1 and 9 go to row 2, with the break inside the word
  // "of". It starts at column 1, so being longer than a row doesn't push it down first.
  writeText(console, bytesOf(banner));
  writeLineEnd(console);
  writeText(console, bytesOf("? "));
  EXPECT_EQ(screenRow(console.screen, 1), banner.substr(0, 40));
  EXPECT_EQ(trimmed(screenRow(console.screen, 2)), banner.substr(40));
  EXPECT_EQ(trimmed(screenRow(console.screen, 3)), "?");
  EXPECT_EQ(console.screen.cursorRow, 3);
  // The trimmed row shows only "?"; column 3 proves that the space after it was written too.
  EXPECT_EQ(console.screen.cursorColumn, 3);
  EXPECT_EQ(screenRow(console.screen, 1).size(), 40u);
}

// The rows of the screen after a failure in the data pass, on 80 columns.
TEST(ScreenModel, ReportAfterTheCountdownStandsOnRowEight) {
  Console console = modelConsole(25, 80);
  locate(console, 6, 1);
  writeText(console, bytesOf("   3"));
  writeLineEnd(console);
  // The first line end leaves row 6, and this one leaves row 7 blank, which puts the report on row
  // 8.
  writeLineEnd(console);
  writeRaw(console, bytesOf("Error 05 occurred in module MUSDIR   at address 0001:0042"));
  writeLineEnd(console);
  writeLineEnd(console);
  writeText(console, bytesOf("Hit any key to return to system"));
  writeLineEnd(console);
  EXPECT_EQ(trimmed(screenRow(console.screen, 6)), "   3");
  EXPECT_EQ(trimmed(screenRow(console.screen, 7)), "");
  EXPECT_EQ(trimmed(screenRow(console.screen, 8)), "Error 05 occurred in module MUSDIR   at address 0001:0042");
  EXPECT_EQ(trimmed(screenRow(console.screen, 9)), "");
  EXPECT_EQ(trimmed(screenRow(console.screen, 10)), "Hit any key to return to system");
  EXPECT_EQ(console.screen.cursorRow, 11);
  EXPECT_EQ(console.screen.cursorColumn, 1);
}

TEST(ScreenModel, SizesBelowOneBecomeOne) {
  Screen screen = makeScreen(0, -5);
  EXPECT_EQ(screen.rows, 1);
  EXPECT_EQ(screen.columns, 1);
  // The only cell is the last of its row and of the screen, so a single byte fills the row, moves
  // on and scrolls at once. The 'A' goes off the top and a blank row remains.
  EXPECT_TRUE(putByte(screen, 'A').scrolled);
  EXPECT_EQ(screenRow(screen, 1), " ");
}

// A narrower window hides the cells past its width without losing them; fewer rows take
// rows off the top only as far as the cursor's row needs.
TEST(ScreenModel, ResizeKeepsHiddenCellsAndTheCursorsRow) {
  Screen screen = makeScreen(6, 80);
  // 70 bytes fit in the 80 columns, so all of them stand on row 1 and none wraps.
  for (char c : std::string(70, 'x')) putByte(screen, static_cast<Byte>(c));
  placeCursor(screen, 5, 60);
  // The result is the number of rows taken off the top, here none. The cursor's column 60 lies
  // outside the new width and is pulled back to 40.
  EXPECT_EQ(resizeScreen(screen, 6, 40), 0);
  EXPECT_EQ(screenRow(screen, 1), std::string(40, 'x'));
  EXPECT_EQ(screen.cursorRow, 5);
  EXPECT_EQ(screen.cursorColumn, 40);
  putByte(screen, 'n');  // written at the narrow width: the cursor wraps at column 40
  EXPECT_EQ(screen.cursorRow, 6);
  EXPECT_EQ(screen.cursorColumn, 1);
  EXPECT_EQ(newLine(screen).scrolled, true);  // a row scrolled in at the narrow width
  EXPECT_EQ(resizeScreen(screen, 6, 80), 0);
  // The row that scrolled in while the screen was 40 wide must be blank over all 80 columns once
  // it is widened.
  EXPECT_EQ(trimmed(screenRow(screen, 6)), "");
  // The 'n' went to row 5, column 40; the scroll moved it up to row 4, and widening leaves it in
  // its column.
  EXPECT_EQ(trimmed(screenRow(screen, 4)), std::string(39, ' ') + "n");

  placeCursor(screen, 4, 1);
  // With the cursor on row 4 and 2 rows left, 4 − 2 = 2 rows must go for the cursor's row to
  // become the last one.
  EXPECT_EQ(resizeScreen(screen, 2, 80), 2);  // rows 1 and 2 go, the cursor's row stays
  EXPECT_EQ(screen.cursorRow, 2);
  EXPECT_EQ(trimmed(screenRow(screen, 2)), std::string(39, ' ') + "n");
  EXPECT_EQ(resizeScreen(screen, 4, 80), 0);  // new rows come blank at the bottom
  EXPECT_EQ(screen.rows, 4);
  EXPECT_EQ(trimmed(screenRow(screen, 4)), "");
  EXPECT_EQ(screen.cursorRow, 2);
}

}  // namespace
