// The test terminal itself: the later whole-run tests read the user's screen through it,
// so its xterm-like behaviour at the edges must hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/vt_screen.h"

namespace {

struct VtCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> rows;  // a 3 × 5 terminal, trailing spaces removed
  int cursorRow;
  int cursorColumn;
  bool pendingWrap;
};

// The case's name, not its bytes, in test output.
void PrintTo(const VtCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> trimmedRows(const VtScreen& vt) {
  std::vector<std::string> rows;
  for (int r = 1; r <= vt.rows; ++r) {
    std::string row = vtRow(vt, r);
    const std::size_t end = row.find_last_not_of(' ');
    rows.push_back(row.substr(0, end == std::string::npos ? 0 : end + 1));
  }
  return rows;
}

class VtBehaviour : public testing::TestWithParam<VtCase> {};

TEST_P(VtBehaviour, RowsAndCursor) {
  const VtCase& c = GetParam();
  VtScreen vt = makeVtScreen(3, 5);
  feedVt(vt, c.bytes);
  EXPECT_EQ(trimmedRows(vt), c.rows);
  EXPECT_EQ(vt.cursorRow, c.cursorRow);
  EXPECT_EQ(vt.cursorColumn, c.cursorColumn);
  EXPECT_EQ(vt.pendingWrap, c.pendingWrap);
}

INSTANTIATE_TEST_SUITE_P(
    Vt, VtBehaviour,
    testing::Values(
        VtCase{"LastColumnLeavesTheWrapPending", "abcde", {"abcde", "", ""}, 1, 5, true},
        VtCase{"NextCharacterWraps", "abcdef", {"abcde", "f", ""}, 2, 2, false},
        VtCase{"CrLfInPendingWrapMovesOneRow", "abcde\r\nx", {"abcde", "x", ""}, 2, 2, false},
        VtCase{"LfAtTheBottomScrolls", "1\r\n2\r\n3\r\n4", {"2", "3", "4"}, 3, 2, false},
        VtCase{"WrapAtTheBottomScrolls", "\x1b[3;1Habcdefg", {"", "abcde", "fg"}, 3, 3, false},
        VtCase{"CupIsOneBasedAndClamped", "\x1b[2;3Hx\x1b[9;9Hy\x1b[Hz", {"z", "  x", "    y"}, 1, 2, false},
        VtCase{"CupEndsAPendingWrap", "abcde\x1b[1;5Hq", {"abcdq", "", ""}, 1, 5, true},
        VtCase{"ClearWholeScreen", "abc\r\ndef\x1b[H\x1b[2J", {"", "", ""}, 1, 1, false},
        VtCase{"EraseLineParts", "abcde\x1b[1;3H\x1b[K\r\nvwxyz\x1b[2;2H\x1b[1K", {"ab", "  xyz", ""}, 2, 2, false},
        VtCase{"EraseWholeLine", "abcde\x1b[1;3H\x1b[2K", {"", "", ""}, 1, 3, false},
        // clang-format off
        VtCase{"OtherSequencesLeaveNoTrace", "a\x1b[4 q\x1b[?6c\x1b[?25l\x1b[0m\x1b]0;title\x07\x1b(Bb\x1b" "7c",
               {"abc", "", ""}, 1, 4, false},
        // clang-format on
        VtCase{"HighBytesAreOneCellEach", "\xc3\xa9\xb0", {"\xc3\xa9\xb0", "", ""}, 1, 4, false},
        VtCase{"BackspaceAndTab", "abc\bX\tY", {"abX Y", "", ""}, 1, 5, true}),
    [](const testing::TestParamInfo<VtCase>& info) { return std::string(info.param.name); });

TEST(VtScreen, CountsBellsAndKeepsCursorSettings) {
  VtScreen vt = makeVtScreen(2, 10);
  feedVt(vt, "\x07x\x07\x1b[4 q\x1b[?2c\x1b[?25l");
  EXPECT_EQ(vt.bells, 2);
  EXPECT_EQ(vt.cursorShape, 4);
  EXPECT_EQ(vt.linuxCursor, 2);
  EXPECT_FALSE(vt.cursorVisible);
  EXPECT_EQ(vtText(vt), "x\n\n");
}

TEST(VtScreen, SequenceSplitAcrossFeedsIsStillOneSequence) {
  VtScreen vt = makeVtScreen(3, 10);
  feedVt(vt, "\x1b[");
  feedVt(vt, "2;");
  feedVt(vt, "4Hok");
  EXPECT_EQ(vtRow(vt, 2), "   ok     ");
}

// A window's new size: what still fits stays, the cursor stays inside.
TEST(VtResize, CutsAndPadsTheRowsAndKeepsTheCursorInside) {
  VtScreen vt = makeVtScreen(3, 5);
  feedVt(vt, "abcde\r\nfgh\r\nij");
  resizeVt(vt, 2, 3);
  EXPECT_EQ(trimmedRows(vt), (std::vector<std::string>{"abc", "fgh"}));
  EXPECT_EQ(vt.cursorRow, 2);
  EXPECT_EQ(vt.cursorColumn, 3);
  resizeVt(vt, 3, 6);
  feedVt(vt, "\x1b[3;6Hz");
  EXPECT_EQ(trimmedRows(vt), (std::vector<std::string>{"abc", "fgh", "     z"}));
  EXPECT_EQ(vt.escapes, 1);
}

}  // namespace

// With UTF-8 decoding every character is one cell, also when its bytes come in separate
// feeds; a sequence broken off by a control sequence shows U+FFFD, as a real terminal
// does, so a program that cuts a character in two is caught.
TEST(VtScreen, Utf8CharactersAreOneCellEach) {
  const struct {
    const char* name;
    std::vector<std::string> feeds;
    std::string row1;
    int cursorColumn;
  } cases[] = {
      // clang-format off
      {"two- and three-byte", {"a\xc3\xa9\xe2\x98\xba" "b"}, "a\xc3\xa9\xe2\x98\xba" "b", 5},
      {"split across feeds", {"\xe2", "\x98", "\xba"}, "\xe2\x98\xba", 2},
      {"broken by a CUP", {"\xc3\x1b[1;3H" "x"}, "\xef\xbf\xbd x", 4},
      {"stray continuation byte", {"\xa9"}, "\xef\xbf\xbd", 2},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VtScreen vt = makeVtScreen(3, 5);
    vt.utf8 = true;
    for (const std::string& bytes : c.feeds) feedVt(vt, bytes);
    EXPECT_EQ(trimmedRows(vt)[0], c.row1);
    EXPECT_EQ(vt.cursorColumn, c.cursorColumn);
  }
  // Without it, each byte is a cell.
  VtScreen eightBit = makeVtScreen(3, 5);
  feedVt(eightBit, std::string("\xc3\xa9"));
  EXPECT_EQ(trimmedRows(eightBit)[0], "\xc3\xa9");
  EXPECT_EQ(eightBit.cursorColumn, 3);
}
