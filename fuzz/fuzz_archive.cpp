// The whole catalogue path over any bytes: the directory, the data pass, the ordering and
// the listing, as a run does them. The first byte picks the kind (bit 0) and the format
// (bit 1); the rest is the archive. A run may end with a listing, one of the failure
// numbers the archive's contents can cause, or "Error in file" for an LNX archive; any
// other end, any sanitizer report, and any difference from the same run with the archive
// on a pipe, is a fault.
#include <cstddef>
#include <cstdint>

#include "support/in_process_run.h"

namespace {

bool endsInLineEnd(const Bytes& bytes, std::size_t at) {
  return at >= 2 && bytes[at - 2] == 0x0D && bytes[at - 1] == 0x0A;
}

// The failures an archive's bytes can cause: a damaged directory or entry, a directory
// value beyond 16 bits or beside its type mark, a directory too large or too small, and
// memory running out for the catalogue or for byte strings.
bool isArchiveFailure(int number) {
  for (const Failure failure : {Failure::OUT_OF_RANGE, Failure::NUMBER_TOO_LARGE, Failure::NO_CATALOGUE_MEMORY,
                                Failure::CATALOGUE_SIZE, Failure::TYPE_MARK, Failure::NO_MEMORY})
    if (number == numberOf(failure)) return true;
  return false;
}

void check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ArchiveKind kind = (data[0] & 1) ? ArchiveKind::ARK : ArchiveKind::LNX;
  const ListingLayout format = (data[0] & 2) ? ListingLayout::Long : ListingLayout::Short;
  const Bytes archive(data + 1, data + size);

  const InProcessOutcome outcome = catalogueInProcess(archive, kind, format);
  const Bytes& listing = outcome.listing;

  switch (outcome.end) {
    case InProcessEnd::Listing:
      // Every line ends in CR LF; a Long listing ends every group with an empty line.
      check(listing.empty() || endsInLineEnd(listing, listing.size()));
      if (format == ListingLayout::Long && !listing.empty())
        check(listing.size() >= 4 && endsInLineEnd(listing, listing.size() - 2));
      break;
    case InProcessEnd::Failure:
      check(isArchiveFailure(outcome.failure));
      // Every failure but an over-long listing line comes before the first listing byte;
      // that one leaves the groups before it whole.
      if (outcome.failure == numberOf(Failure::OUT_OF_RANGE))
        check(listing.empty() || endsInLineEnd(listing, listing.size()));
      else
        check(listing.empty());
      break;
    case InProcessEnd::Stop:
      check(kind == ArchiveKind::LNX && outcome.stop == "Error in file");
      check(listing.empty());
      break;
  }
  // The count-down and its wipe keep the cursor on the screen.
  check(outcome.screen.cursorRow >= 1 && outcome.screen.cursorRow <= outcome.screen.rows);
  check(outcome.screen.cursorColumn >= 1 && outcome.screen.cursorColumn <= outcome.screen.columns);
  // A file is read only where the run looks, a pipe all through: the same run from both.
  const InProcessOutcome piped = catalogueInProcess(archive, kind, format, ArchiveSource::Pipe);
  check(describe(piped) == describe(outcome));
  check(piped.listing == outcome.listing && piped.screen.cells == outcome.screen.cells);
  return 0;
}
