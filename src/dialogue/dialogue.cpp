/*
 * Runs the typed side of the dialogue on a console and keyboard shared through RunState.
 * readNameLine prompts, has editLine collect keys until Enter, and asks again until takeValue
 * finds exactly one value in the line. splitArchiveName turns such a value into an uppercase base
 * name and a kind, from which archiveFileName and listingFileName put file names together.
 * readFormatKey takes a single key without the line editor. Ctrl-C in the name line and the end of
 * input leave by exceptions or a raised failure, not by a return value.
 */
#include "dialogue/dialogue.h"

#include "base/ends.h"
#include "dialogue/line_editor.h"

namespace {

bool isBlank(Byte b) { return b == ' ' || b == '\t' || b == '\n'; }

Byte upper(Byte b) { return (b >= 'a' && b <= 'z') ? static_cast<Byte>(b - 0x20) : b; }

// The next key. What is on the screen goes out before a wait for it; keys from a pipe or
// file that are there already need no wait, and their echo goes out with the next write.
Key nextKey(RunState& state) {
  if (!keyIsReady(state.keyboard)) flushConsole(state.console);
  return readKey(state.keyboard);
}

// One line through the editor, echoed from the cursor on. Enter writes a line end.
Bytes editLine(RunState& state) {
  Console& console = state.console;
  LineSession session = startLine(console);
  // stepLine returns on Enter before it sets any shape, so a line ended in insert mode leaves that
  // shape behind for the next one.
  setCursorShape(console, false);
  for (;;) {
    Key key = nextKey(state);
    if (key.name == KeyName::EndOfInput) raiseFailure(Failure::INPUT_ENDED);
    if (key.name == KeyName::Redraw) {
      // followTerminal has to run first: it yields the size change by which the line is laid out
      // again.
      relayLine(console, session, followTerminal(console));
      continue;
    }
    switch (stepLine(console, session, key)) {
      case EditResult::Done: writeLineEnd(console); return session.editor.line;
      case EditResult::Break:
        discardTypeAhead(state.keyboard);
        writeRaw(console, bytesOf(BREAK_TEXT));
        throw RunBreak{};
      case EditResult::Beep:
      case EditResult::Continue: break;
    }
  }
}

}  // namespace

// Quotes let a value hold commas: "A,B" in quotes gives A,B, while a bare A,B stops at the comma
// and gives nothing. A missing closing quote is accepted, and an empty line gives an empty value,
// not nothing.
std::optional<Bytes> takeValue(std::span<const Byte> line) {
  std::size_t p = 0;
  while (p < line.size() && isBlank(line[p])) ++p;
  Bytes value;
  if (p < line.size() && line[p] == '"') {
    ++p;
    while (p < line.size() && line[p] != '"') value.push_back(line[p++]);
    if (p < line.size()) ++p;  // the closing quote
  } else {
    while (p < line.size() && line[p] != ',') value.push_back(line[p++]);
    while (!value.empty() && value.back() == ' ') value.pop_back();
  }
  while (p < line.size() && isBlank(line[p])) ++p;
  if (p < line.size()) return std::nullopt;
  return value;
}

Bytes readNameLine(RunState& state) {
  for (;;) {
    writeText(state.console, bytesOf(NAME_PROMPT));
    std::optional<Bytes> value = takeValue(editLine(state));
    if (value) return *value;
    writeLineEnd(state.console);
    writeText(state.console, Bytes(REDO_BLANKS, ' '));
    writeLineEnd(state.console);
  }
}

std::optional<ArchiveName> splitArchiveName(std::span<const Byte> value) {
  Bytes name(value.begin(), value.end());
  for (Byte& b : name) b = upper(b);
  const KindRow* kind = kindOfFileName(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
  if (!kind || !kind->dialogue) return std::nullopt;
  // The 1 is for the dot, which the extension does not include: SONGS.LNX has 9 characters, and 9
  // - 1 - 3 leaves SONGS.
  name.resize(name.size() - 1 - kind->extension.size());
  if (name.empty() || name.size() > MAX_BASE_LENGTH) return std::nullopt;
  return ArchiveName{name, kind->kind};
}

Bytes archiveFileName(std::span<const Byte> baseName, ArchiveKind kind) {
  Bytes name(baseName.begin(), baseName.end());
  name.push_back('.');
  const std::string_view extension = kindRow(kind).extension;
  name.insert(name.end(), extension.begin(), extension.end());
  return name;
}

Bytes listingFileName(std::span<const Byte> baseName, ArchiveKind kind, ListingLayout layout) {
  Bytes name(baseName.begin(), baseName.end());
  name.push_back('.');
  name.push_back(static_cast<Byte>(kindRow(kind).listingLetter));
  name.push_back(static_cast<Byte>(layoutLetter(layout)));
  return name;
}

ListingLayout readFormatKey(RunState& state) {
  writeText(state.console, bytesOf(FORMAT_PROMPT));
  for (;;) {
    Key key = nextKey(state);
    if (key.name == KeyName::EndOfInput) throw RunQuiet{};
    if (key.name == KeyName::Redraw) followTerminal(state.console);
    // Other keys are passed over without a beep, and a redraw needs no more than the new size, as
    // no typed line stands here.
    if (key.name != KeyName::Char) continue;
    Byte letter = upper(key.byte);
    if (letter == 'L' || letter == 'S') {
      writeText(state.console, Bytes{letter});
      writeLineEnd(state.console);
      return letter == 'L' ? ListingLayout::Long : ListingLayout::Short;
    }
  }
}
