#include "dialogue/main_sequence.h"

#include <poll.h>
#include <variant>

#include "catalogue/one_archive.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/listing_place.h"
#include "platform/io.h"
#include "platform/terminal.h"
#include "dialogue/dialogue.h"

namespace {

// A name typed on a UTF-8 terminal holds code page 437 bytes, but the host's names are
// UTF-8. A name from a pipe or file already is the host's bytes.
Bytes hostBytes(const RunState& state, const Bytes& dosName) {
  return state.keyboard.utf8 ? utf8OfCp437(dosName) : dosName;
}

}  // namespace

void runMainSequence(RunState& state) {
  Console& console = state.console;
  clearScreen(console);
  writeText(console, bytesOf(BANNER));
  writeLineEnd(console);

  Bytes value;
  {
    // The break keys act only while the name is typed, however that typing ends.
    struct BreakWindow {
      BreakWindow() { allowBreak(true); }
      ~BreakWindow() { allowBreak(false); }
    } window;
    value = readNameLine(state);
  }
  std::optional<ArchiveName> name = splitArchiveName(value);
  if (!name) stopRun(INVALID_NAME_TEXT);
  state.baseName = name->baseName;
  state.kind = name->kind;
  writeLineEnd(console);
  state.format = readFormatKey(state);
  flushConsole(console);

  state.archive = openBlockStream(openArchive(hostBytes(state, archiveFileName(state.baseName, state.kind))));
  state.listing = listingOn(
      openListing(hostBytes(state, listingFileName(state.baseName, state.kind, state.format)), state.archive.fd));

  catalogueArchive(state.archive, state.listing,
                   CatalogueRequest{.kind = state.kind, .layout = state.format, .countdown = &state.console});
}

void closeFiles(RunState& state) {
  closeListingQuietly(state.listing);
  closeBlockStream(state.archive);
}

namespace {

// How long the key prompt waits before it drops the keys typed so far, so that a key
// still held down from the name line is not taken for the answer.
constexpr int KEY_PROMPT_PAUSE_MS = 300;

// After a failure or a break, on a console only: the key prompt and one key.
void keyPrompt(RunState& state) {
  if (!bothTerminals()) return;
  Console& console = state.console;
  writeLineEnd(console);
  writeText(console, bytesOf(KEY_PROMPT));
  flushConsole(console);
  ::poll(nullptr, 0, KEY_PROMPT_PAUSE_MS);
  discardTypeAhead(state.keyboard);
  while (readKey(state.keyboard).name == KeyName::Redraw) {
    followTerminal(console);
    flushConsole(console);
  }
  writeLineEnd(console);
}

// The last of the screen written out, and the terminal's settings given back.
void handBackConsole(RunState& state) {
  finishConsole(state.console);
  restoreTerminal();
}

}  // namespace

void endRun(RunState& state, const RunEnd& end) {
  if (const auto* failure = std::get_if<RunFailure>(&end)) {
    writeLineEnd(state.console);  // the report starts on a fresh row
    writeRaw(state.console, failureReportRow(*failure));
    writeLineEnd(state.console);
  } else if (const auto* stop = std::get_if<RunStop>(&end)) {
    writeText(state.console, bytesOf(stop->message));
    writeLineEnd(state.console);
  }
  closeFiles(state);
  if (std::holds_alternative<RunFailure>(end) || std::holds_alternative<RunBreak>(end)) keyPrompt(state);
  handBackConsole(state);
}

void runProgram(RunState& state) {
  endRun(state, catchRunEnd([&state] { runMainSequence(state); }));
}
