/*
 * Carries one run from the banner to the closed listing and turns each way it can end into its
 * closing steps. runProgram calls runMainSequence, which asks for name and format, opens both
 * files and hands over to catalogueArchive. An end thrown on the way comes back to runProgram,
 * which picks the matching end function; these share the RunState and close the files before
 * finish gives the terminal back.
 */
#include "run/main_sequence.h"

#include <new>
#include <poll.h>

#include "archive/ark.h"
#include "archive/lnx.h"
#include "catalogue/ordering.h"
#include "platform/files.h"
#include "platform/io.h"
#include "platform/terminal.h"
#include "run/dialogue.h"

void readDirectory(RunState& state) {
  DirectoryBuffer& buffer = state.directoryBuffer;
  // The first block comes alone because its header tells how many directory blocks to append;
  // entries are parsed only once those are in the buffer.
  buffer.bytes = readBlock(state.archive);
  buffer.front = 0;
  const bool lnx = state.kind == ArchiveKind::LNX;
  DirectoryHeader header = lnx ? readLnxHeader(buffer) : readArkHeader(buffer);
  state.directoryBlocks = header.directoryBlocks;
  appendDirectoryBlocks(state.archive, buffer, state.directoryBlocks);
  state.catalogue = createCatalogue(header.entryCount);
  for (CatalogueEntry& entry : state.catalogue.entries) {
    if (lnx)
      readLnxEntry(buffer, entry);
    else
      readArkEntry(buffer, entry);
  }
}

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
      // Runs also when readNameLine throws, for example RunBreak, so the break keys are off again
      // before any key prompt.
      ~BreakWindow() { allowBreak(false); }
    } window;
    value = readNameLine(state);
  }
  std::optional<ArchiveName> name = splitArchiveName(value);
  // stopRun does not return, so name holds a value from here on.
  if (!name) stopRun(INVALID_NAME_TEXT);
  state.baseName = name->baseName;
  state.kind = name->kind;
  writeLineEnd(console);
  state.format = readFormatKey(state);
  flushConsole(console);

  // The archive is opened first: if that throws, openListing is never called.
  state.archive = openBlockStream(openArchive(archiveFileName(state.baseName, state.kind)));
  state.listing = listingOn(openListing(listingFileName(state.baseName, state.kind, state.format)));

  catalogueArchive(state);
}

void catalogueArchive(RunState& state) {
  readDirectory(state);
  runDataPass(state.catalogue, state.format, state.archive, state.console);
  closeBlockStream(state.archive);

  compactCatalogue(state.catalogue);
  clearCountdown(state.console);
  sortCatalogue(state.catalogue);
  writeListing(state.catalogue, state.format, state.listing);
  closeListing(state.listing);
}

namespace {

// Runs at every end: after a break at the name line neither file is open yet, and after a full run
// catalogueArchive has closed both, so the two calls must accept either state.
void closeFiles(RunState& state) {
  closeListingQuietly(state.listing);
  closeBlockStream(state.archive);
}

// After a failure or a break, on a console only: the key prompt and one key.
void keyPrompt(RunState& state) {
  if (!bothTerminals()) return;
  Console& console = state.console;
  writeLineEnd(console);
  writeText(console, bytesOf(KEY_PROMPT));
  flushConsole(console);
  ::poll(nullptr, 0, 300);  // a short pause, so that a key still held down is not taken
  discardTypeAhead(state.keyboard);
  // A Redraw is no keystroke: the screen is brought up to date and the wait goes on until another
  // key comes.
  while (readKey(state.keyboard).name == KeyName::Redraw) {
    followTerminal(console);
    flushConsole(console);
  }
  writeLineEnd(console);
}

void finish(RunState& state) {
  finishConsole(state.console);
  restoreTerminal();
}

}  // namespace

void endRun(RunState& state) {
  closeFiles(state);
  finish(state);
}

void endWithStop(RunState& state, const RunStop& stop) {
  writeText(state.console, bytesOf(stop.message));
  writeLineEnd(state.console);
  closeFiles(state);
  finish(state);
}

void endWithFailure(RunState& state, const RunFailure& failure) {
  writeLineEnd(state.console);  // the report starts on a fresh row
  writeRaw(state.console, failureReportRow(failure));
  writeLineEnd(state.console);
  // Closed before the prompt, so that neither file stays open while the user is awaited.
  closeFiles(state);
  keyPrompt(state);
  finish(state);
}

void endWithBreak(RunState& state) {
  closeFiles(state);
  keyPrompt(state);
  finish(state);
}

void runProgram(RunState& state) {
  try {
    try {
      runMainSequence(state);
    } catch (const std::bad_alloc&) {
      // Thrown from the inner handler so that the outer try catches it as a RunFailure; handlers
      // of the same try would not see it.
      raiseFailure(Failure::NO_MEMORY);
    }
    endRun(state);
  } catch (const RunFailure& failure) {
    endWithFailure(state, failure);
  } catch (const RunStop& stop) {
    endWithStop(state, stop);
  } catch (const RunBreak&) {
    endWithBreak(state);
  } catch (const RunQuiet&) {
    endRun(state);
  } catch (const std::exception&) {
    endWithFailure(state, RunFailure{INTERNAL_FAILURE, {__builtin_FILE(), __builtin_LINE()}});
  }
}
