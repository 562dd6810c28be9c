#include "catalogue/data_pass.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

#include "archive/block_stream.h"
#include "archive/entry_bytes.h"
#include "catalogue/entries.h"
#include "catalogue/song_text.h"
#include "base/ends.h"
#include "platform/sha256.h"

namespace {

// How far the cut falls short of the entry's blocks and its last-block value added up.
// That value is one more than the bytes used in the last block, so the sum is the file's
// length plus 255; the cut keeps one byte less than the file's length.
constexpr std::int32_t CUT_SHORT_OF_BLOCKS = 256;

// An entry's failure as the command line tells it: which entry, by its number from 1 and
// its name (a byte that is no printable ASCII shown as '?'), and what was found there.
FailureDetail entryFailure(std::size_t index, const CatalogueEntry& entry, const char* found) {
  char name[sizeof entry.name + 1]{};
  const std::size_t length = trimmedLength(entry.name);
  for (std::size_t k = 0; k < length; ++k) {
    const Byte b = entry.name[k];
    name[k] = b >= 0x20 && b < 0x7F && b != '"' ? static_cast<char>(b) : '?';
  }
  return failureFound("entry %zu (\"%s\"): %s", index + 1, name, found);
}

FailureDetail tooLongFailure(std::size_t index, const CatalogueEntry& entry) {
  char found[48];
  std::snprintf(found, sizeof found, "%d blocks, more than %zu", entry.blocks, MAX_RUN_BLOCKS);
  return entryFailure(index, entry, found);
}

// A song whose text cannot be found: its voice lengths, which put the text mark beyond
// 32,767 in 16-bit arithmetic (after the header's 8 bytes), or data that no byte string
// holds.
FailureDetail textFailure(std::size_t index, const CatalogueEntry& entry, const TakenText& taken) {
  constexpr std::int32_t REACH = 32767 - static_cast<std::int32_t>(SONG_HEADER_SIZE);
  char found[64];
  if (taken.voiceTotal < 0)
    std::snprintf(found, sizeof found, "its data is longer than %zu bytes", MAX_BYTES);
  else if (taken.voiceTotal <= 0xFFFF)
    std::snprintf(found, sizeof found, "its voice lengths add up to %d, more than %d", taken.voiceTotal, REACH);
  else
    std::snprintf(found, sizeof found, "its voice lengths add up to %d, past %d in 16 bits", taken.voiceTotal, REACH);
  return entryFailure(index, entry, found);
}

// The bytes a song's data is cut to when its text is taken, in 16-bit arithmetic as the
// directory has its values.
std::int16_t cutLength(const CatalogueEntry& entry) {
  return wrap16(static_cast<std::int32_t>(entry.blocks) * BLOCK_SIZE + entry.lastBlockBytes - CUT_SHORT_OF_BLOCKS);
}

// The song file's length as the directory gives it: whole blocks but for the last, whose
// value is one more than the bytes it uses. Held to the bytes the song's blocks hold, so
// that a damaged value cannot reach past them.
std::size_t fileLength(const CatalogueEntry& entry, std::size_t held) {
  const std::int32_t length = static_cast<std::int32_t>(entry.blocks - 1) * BLOCK_SIZE + entry.lastBlockBytes - 1;
  return std::min(static_cast<std::size_t>(std::max(length, 0)), held);
}

// The song's whole file had and its digest taken: the data is entry `index` just looked
// into, which is the whole file unless the kind cuts its songs and digests them itself.
SongFileDigest songFileDigestOf(const EntryData& reached, std::size_t index, const CatalogueEntry& entry,
                                const EntryBytes& data) {
  const EntryReader* reader = std::get_if<EntryReader>(&reached);
  if (reader && reader->digest) return reader->digest(reader->state, index);
  const std::size_t length = fileLength(entry, data.bytes.size());
  return {static_cast<std::int64_t>(length), sha256Of(haveEntryBytes(data, 0, length))};
}

// What the pass takes from a song it looks into: the length its data is cut to, its text
// (translated into the pass's room) and its file's digest, each when gathered.
struct LookedSong {
  std::int16_t cut = 0;
  TakenText text;
  SongFileDigest file;
};

LookedSong lookIntoSong(const EntryData& reached, BlockStream& stream, std::size_t index, CatalogueEntry& entry,
                        Gathering gathering, Byte* translated) {
  const bool cutByKind = songsCutByKind(reached);
  LookedSong looked;
  // More than a byte string holds fails at the look into it: told here with its entry.
  if (!cutByKind && entry.blocks > static_cast<int>(MAX_RUN_BLOCKS))
    raiseFailure(Failure::OUT_OF_RANGE, tooLongFailure(index, entry));
  EntryBytes data = lookIntoEntry(reached, stream, index, entry);
  // After the look: a kind may know the last block only then.
  looked.cut = cutByKind ? std::int16_t{0} : cutLength(entry);
  // The digest wants every byte of the file; the text then finds its bytes had.
  if (gathering.digests) looked.file = songFileDigestOf(reached, index, entry, data);
  // The text is taken, and what it is taken from read, before the count-down, as the
  // song's blocks always were, so that a fault in reading them stops the run at the same
  // place; its failure 5 stands after it.
  if (gathering.texts && looked.cut >= 0) {
    if (!cutByKind) data = firstEntryBytes(data, static_cast<std::size_t>(looked.cut));
    looked.text = takeSongText(data, translated);
  }
  return looked;
}

// An entry whose data is not looked into, passed over. Data that no byte string holds
// (where the limit holds: a song's always, any entry's under the DOS program's limit):
// what fits is read past, as the DOS program read it, and the first block past it fails.
void passOverData(const EntryData& reached, BlockStream& stream, std::size_t index, const CatalogueEntry& entry,
                  bool limited) {
  if (limited && entry.blocks > static_cast<int>(MAX_RUN_BLOCKS) && !songsCutByKind(reached)) {
    passOverEntry(reached, stream, static_cast<int>(MAX_RUN_BLOCKS));
    raiseFailure(Failure::OUT_OF_RANGE, tooLongFailure(index, entry));
  }
  passOverEntry(reached, stream, entry.blocks);
}

}  // namespace

EntryOrder runDataPass(Catalogue& catalogue, Gathering gathering, BlockStream& stream, Console* countdown,
                       bool dosEntryLimit, const EntryData& reached) {
  const std::size_t n = static_cast<std::size_t>(std::max<std::int16_t>(catalogue.entryCount, 0));
  const bool looking = gathering.texts || gathering.digests;
  // Where a song's text is translated before the count-down: it takes its block of memory
  // after it, as the texts always did.
  Byte translated[MAX_BYTES];
  // Only a song's data is looked at, for its text or its digest; the stream is told so
  // ahead, and decides how the bytes are had. Else everything is passed over.
  std::vector<PlannedRun> plan;
  if (looking) {
    plan.resize(n);
    for (std::size_t k = 0; k < n; ++k)
      plan[k] = {catalogue.entries[k].blocks, isSongName(catalogue.entries[k].name)};
    planEntries(reached, stream, plan);
  }
  for (std::size_t i = 0; i < n; ++i) {
    CatalogueEntry& entry = catalogue.entries[i];
    const bool song = looking ? plan[i].looked : isSongName(entry.name);
    // Every entry's data is looked into or passed over in turn, song or not. One entry's
    // data is held at a time.
    // What is taken from a song looked into is made only then, not for every entry.
    if (!song || !looking) {
      passOverData(reached, stream, i, entry, song || dosEntryLimit);
      // A song passed over has nothing gathered: only its count-down.
      if (song && countdown) showCountdown(*countdown, static_cast<std::int16_t>(n - 1 - i));
      continue;
    }
    const LookedSong looked = lookIntoSong(reached, stream, i, entry, gathering, translated);

    if (countdown) showCountdown(*countdown, static_cast<std::int16_t>(n - 1 - i));  // the entries after this one
    if (gathering.texts) {
      if (looked.cut < 0)
        raiseFailure(Failure::OUT_OF_RANGE,
                     entryFailure(i, entry,
                                  entry.blocks < 1 ? "a song of no blocks" : "a length of its last block out of range"));
      if (looked.text.fails) raiseFailure(Failure::OUT_OF_RANGE, textFailure(i, entry, looked.text));
      catalogue.texts.push_back(songTextOf(looked.text, translated));
    }
    if (gathering.digests) catalogue.digests.push_back(looked.file);
  }
  // The marks look at names only, and nothing reads them before the pass is over: one
  // scan for all songs gives each song the flags its own scan would.
  return markAllCompanions(catalogue);
}
