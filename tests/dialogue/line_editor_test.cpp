/*
 * Checks the line editor by feeding it scripted keys and comparing the text, cursor and result
 * codes, then checks how the edited line appears on a model console. The editing tests build a key
 * script by chained calls and run it through a fresh editor, so no state passes from one script to
 * the next. The echo tests put a prompt on the console first and start the line after it, because
 * the line begins where the prompt leaves the cursor. Editor cursors count from 0, screen rows and
 * columns from 1.
 */
#include "dialogue/line_editor.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// A key script: text is typed byte by byte, named keys stand between.
struct Keys {
  std::vector<Key> keys;
  // Returns the script itself so that calls chain in typing order. The cast to Byte keeps
  // characters above 0x7F from arriving as negative values where char is signed.
  Keys& type(const std::string& text) {
    for (char c : text) keys.push_back(charKey(static_cast<Byte>(c)));
    return *this;
  }
  Keys& press(KeyName name) {
    keys.push_back(Key{name, 0});
    return *this;
  }
  // Takes the raw code, not the letter: Ctrl-R is 0x12. It queues the same kind of key as type()
  // does, so the editor alone decides whether a code is a command or text.
  Keys& ctrl(Byte b) {
    keys.push_back(charKey(b));
    return *this;
  }
};

// The beeps are summed over the whole script, while last holds only the final key's result; a key
// whose result matters must therefore end the script.
struct EditOutcome {
  std::string line;
  std::size_t cursor;
  int beeps;
  EditResult last;
};

// Keys after a Done or Break are still applied, since the loop doesn't look at the result except
// to count beeps. An empty script yields an empty line, cursor 0 and Continue.
EditOutcome edit(const Keys& script) {
  LineEditor editor;
  EditOutcome out{"", 0, 0, EditResult::Continue};
  for (const Key& key : script.keys) {
    out.last = applyKey(editor, key);
    if (out.last == EditResult::Beep) ++out.beeps;
  }
  out.line = textOf(editor.line);
  out.cursor = editor.cursor;
  return out;
}

// The cursor is an index into the line and equals its length at the end: 9 after the nine
// characters of SONGS.LNX.
struct EditCase {
  const char* what;
  Keys keys;
  std::string line;
  std::size_t cursor;
};

// Two rows traced: Tab after AB stands at 2 and adds six spaces up to 8, so C lands at index 8 and
// the cursor at 9. In "AB.CD  EF" the words start at 0, 3 and 7, the period separating words as
// spaces do, so Ctrl-B twice goes from 9 to 7 to 3.
TEST(LineEditor, KeysEditTheLineAsTheTableSays) {
  // clang-format off
  const std::vector<EditCase> cases = {
      {"typing appends", Keys().type("SONGS.LNX"), "SONGS.LNX", 9},
      {"overwrite replaces under the cursor", Keys().type("ABC").press(KeyName::Home).type("X"), "XBC", 1},
      {"insert mode inserts", Keys().type("ABC").press(KeyName::Home).press(KeyName::Insert).type("X"), "XABC", 1},
      {"Ctrl-R toggles insert too", Keys().type("ABC").ctrl(0x0B).ctrl(0x12).type("XY"), "XYABC", 2},
      {"a movement switches insert off",
       Keys().type("ABC").press(KeyName::Home).press(KeyName::Insert).press(KeyName::Right).type("Z"), "AZC", 2},
      {"Backspace deletes left of the cursor", Keys().type("ABC").ctrl(0x08), "AB", 2},
      {"Backspace at the start deletes under the cursor", Keys().type("ABC").press(KeyName::Home).ctrl(0x08), "BC", 0},
      {"Backspace keeps insert mode",
       Keys().type("ABC").press(KeyName::Insert).ctrl(0x08).type("X"), "ABX", 3},
      {"Del deletes under the cursor", Keys().type("ABC").press(KeyName::Home).press(KeyName::Delete), "BC", 0},
      {"0x7F is Del", Keys().type("ABC").press(KeyName::Left).ctrl(0x7F), "AB", 2},
      {"Esc empties the line", Keys().type("ABC").ctrl(0x1B).type("D"), "D", 1},
      {"Ctrl-U empties the line", Keys().type("ABC").ctrl(0x15), "", 0},
      {"Left stops at the start", Keys().type("A").press(KeyName::Left).press(KeyName::Left).type("B"), "B", 1},
      {"0x1D is Left", Keys().type("AB").ctrl(0x1D).type("X"), "AX", 2},
      {"Right at the end appends a space", Keys().type("AB").press(KeyName::Right).type("C"), "AB C", 4},
      {"0x1C is Right", Keys().type("AB").ctrl(0x1C), "AB ", 3},
      {"End and Ctrl-N go to the end",
       Keys().type("ABC").press(KeyName::Home).press(KeyName::End).type("D").ctrl(0x0B).ctrl(0x0E).type("E"), "ABCDE", 5},
      {"Ctrl-Left goes to the previous word's start", Keys().type("AB.CD  EF").press(KeyName::CtrlLeft), "AB.CD  EF", 7},
      {"Ctrl-B twice", Keys().type("AB.CD  EF").ctrl(0x02).ctrl(0x02), "AB.CD  EF", 3},
      {"Ctrl-Right goes to the next word's start",
       Keys().type("AB.CD EF").press(KeyName::Home).press(KeyName::CtrlRight), "AB.CD EF", 3},
      {"Ctrl-F past the last word goes to the end", Keys().type("AB CD").ctrl(0x0B).ctrl(0x06).ctrl(0x06), "AB CD", 5},
      {"Ctrl-End deletes to the end", Keys().type("ABCDEF").press(KeyName::Home).press(KeyName::Right).press(KeyName::CtrlEnd), "A", 1},
      {"Ctrl-E deletes to the end", Keys().type("ABCDEF").ctrl(0x1D).ctrl(0x1D).ctrl(0x05), "ABCD", 4},
      {"Tab fills to the next multiple of eight", Keys().type("AB").ctrl(0x09).type("C"), "AB      C", 9},
      {"Tab at a multiple of eight enters eight", Keys().ctrl(0x09), "        ", 8},
      {"LF, Ctrl-T and function keys are ignored",
       Keys().type("A").ctrl(0x0A).ctrl(0x14).press(KeyName::Function).type("B"), "AB", 2},
      {"typed control characters", Keys().ctrl(0x01).ctrl(0x04).ctrl(0x0F).ctrl(0x1A), "\x01\x04\x0F\x1A", 4},
  };
  // clang-format on
  for (const EditCase& c : cases) {
    EditOutcome out = edit(c.keys);
    EXPECT_EQ(out.line, c.line) << c.what;
    EXPECT_EQ(out.cursor, c.cursor) << c.what;
    // Holds for the ignored keys and for Left at the start as well: having no effect is not the
    // same as being refused with a beep.
    EXPECT_EQ(out.beeps, 0) << c.what;
  }
}

TEST(LineEditor, RefusedKeysBeepAndChangeNothing) {
  for (Key key : {Key{KeyName::Up, 0}, Key{KeyName::Down, 0}, Key{KeyName::CtrlHome, 0}, Key{KeyName::Alt, 'X'},
                  Key{KeyName::PageUp, 0}, Key{KeyName::Other, 0}, charKey(0x07), charKey(0x0C), charKey(0x00),
                  charKey(0x1E), charKey(0x1F)}) {
    LineEditor editor;
    applyKey(editor, charKey('A'));
    // The byte is cast to int so that a failure prints its number, not a control character.
    EXPECT_EQ(applyKey(editor, key), EditResult::Beep) << static_cast<int>(key.name) << " " << int(key.byte);
    EXPECT_EQ(textOf(editor.line), "A");
  }
}

TEST(LineEditor, EnterEndsWhereverTheCursorIsAndBreaksEndTheRun) {
  EditOutcome enter = edit(Keys().type("SONGS.LNX").press(KeyName::Home).ctrl(0x0D));
  EXPECT_EQ(enter.last, EditResult::Done);
  EXPECT_EQ(enter.line, "SONGS.LNX");
  EXPECT_EQ(edit(Keys().type("AB").ctrl(0x03)).last, EditResult::Break);
  EXPECT_EQ(edit(Keys().type("AB").press(KeyName::Break)).last, EditResult::Break);
}

TEST(LineEditor, TheLineHoldsAtMost255Characters) {
  LineEditor editor;
  // Stops at the first refusal, because the checks below need a line of exactly 255 characters
  // with the cursor at its end.
  for (int i = 0; i < 255; ++i) ASSERT_EQ(applyKey(editor, charKey('A')), EditResult::Continue);
  EXPECT_EQ(applyKey(editor, charKey('B')), EditResult::Beep);
  // Right at the end would append a space and Tab would append several, so both need room just as
  // a typed character does.
  EXPECT_EQ(applyKey(editor, Key{KeyName::Right, 0}), EditResult::Beep);
  EXPECT_EQ(applyKey(editor, charKey(0x09)), EditResult::Beep);
  EXPECT_EQ(editor.line.size(), 255u);
  // Overwriting inside a full line is still allowed.
  applyKey(editor, Key{KeyName::Home, 0});
  EXPECT_EQ(applyKey(editor, charKey('C')), EditResult::Continue);
  EXPECT_EQ(editor.line[0], 'C');
}

TEST(LineEcho, TheScreenShowsTheLineAfterEditing) {
  Console console = modelConsole(25, 80);
  writeRaw(console, bytesOf("? "));
  LineSession line = startLine(console);
  auto key = [&](Key k) { stepLine(console, line, k); };
  for (char c : std::string("SONGS.LNXX")) key(charKey(static_cast<Byte>(c)));
  key(charKey(0x08));
  key(Key{KeyName::Home, 0});
  key(Key{KeyName::Delete, 0});
  // Backspace drops the second X and Delete the S, leaving eight letters after the prompt; the two
  // trailing blanks prove that the freed cells were cleared.
  EXPECT_EQ(screenRow(console.screen, 1).substr(0, 12), "? ONGS.LNX  ");
  EXPECT_EQ(console.screen.cursorRow, 1);
  EXPECT_EQ(console.screen.cursorColumn, 3);
}

TEST(LineEcho, ALongLineWrapsAndScrollsFromTheLastRow) {
  Console console = modelConsole(5, 80);
  locate(console, 5, 1);
  writeRaw(console, bytesOf("? "));
  LineEditor editor;
  LineEcho echo = startEcho(console);
  for (int i = 0; i < 100; ++i) {
    applyKey(editor, charKey(static_cast<Byte>('A' + i % 26)));
    // The last argument is the index of the character just appended; the line is never empty here,
    // so the subtraction can't wrap below zero.
    drawLine(console, echo, editor, editor.line.size() - 1);
  }
  EXPECT_EQ(echo.row, 4);  // one scroll moved the start up
  EXPECT_EQ(screenRow(console.screen, 4).substr(0, 4), "? AB");
  // The prompt leaves 78 cells on the first row. Character 78 is an A again, as 78 is a multiple
  // of 26, and the remaining 22 run from A to V, which puts the cursor in column 23.
  EXPECT_EQ(screenRow(console.screen, 5).substr(0, 23), "ABCDEFGHIJKLMNOPQRSTUV ");
  EXPECT_EQ(console.screen.cursorRow, 5);
  EXPECT_EQ(console.screen.cursorColumn, 23);
}

// A narrowed window: the line is laid out again at the new width, so that the keys after
// it land where the user sees the characters; widened again, it goes back on one row.
TEST(LineEcho, ANewWidthLaysTheLineOutAgain) {
  Console console = modelConsole(25, 80);
  writeText(console, bytesOf(".ARK/LNX (sids) viewer. Input the name of a file."));
  writeLineEnd(console);
  writeText(console, bytesOf("? "));
  LineSession line = startLine(console);
  const std::string typed = std::string(35, 'a') + std::string(35, 'b');
  for (char c : typed) stepLine(console, line, charKey(static_cast<Byte>(c)));
  // The console takes its new size first, as the argument is evaluated before relayLine runs.
  relayLine(console, line, resizeConsole(console, 25, 40));
  for (Key key : {Key{KeyName::Home, 0}, charKey('Y'), Key{KeyName::End, 0}, charKey('Z')})
    stepLine(console, line, key);
  EXPECT_EQ(screenRow(console.screen, 1), ".ARK/LNX (sids) viewer. Input the name o");
  // Of 40 columns the prompt takes 2, leaving 38 for the line: 35 a's, the first overwritten by Y,
  // and 3 b's. The other 32 b's go to row 3, where Z follows in column 33.
  EXPECT_EQ(screenRow(console.screen, 2), "? Y" + std::string(34, 'a') + "bbb");
  EXPECT_EQ(screenRow(console.screen, 3), std::string(32, 'b') + "Z" + std::string(7, ' '));
  EXPECT_EQ(console.screen.cursorRow, 3);
  EXPECT_EQ(console.screen.cursorColumn, 34);

  relayLine(console, line, resizeConsole(console, 25, 120));  // 80 columns at most
  EXPECT_EQ(console.screen.columns, 80);
  // The heading was cut at 40 columns, not wrapped, and its hidden part must come back on
  // widening.
  EXPECT_EQ(screenRow(console.screen, 1).substr(0, 50), ".ARK/LNX (sids) viewer. Input the name of a file. ");
  EXPECT_EQ(screenRow(console.screen, 2),
            "? Y" + std::string(34, 'a') + std::string(35, 'b') + "Z" + std::string(7, ' '));
  // The row that held the wrapped part must be blank once the line fits on one row again: 2 + 71
  // characters fill 73 of 80 columns.
  EXPECT_EQ(screenRow(console.screen, 3), std::string(80, ' '));
  EXPECT_EQ(console.screen.cursorRow, 2);
  EXPECT_EQ(console.screen.cursorColumn, 74);
}

}  // namespace
