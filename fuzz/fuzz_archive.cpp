// The whole catalogue path over any bytes: the directory, the data pass, the ordering and
// the listing, as a run does them. The first byte picks the format (bit 1) and the kind:
// without bit 2 an LNX or ARK archive (bit 0), the rest of the bytes being the archive;
// with it a disk image (see diskImageOf). A run may end with a listing, one of the failure
// numbers the archive's contents can cause, "Error in file" for an LNX archive or a line
// that says what is wrong for a disk image; any other end, any sanitizer report, and any
// difference from the same run with the archive on a pipe, is a fault. An archive with bit
// 3, and a disk image in the Long format, is then indexed too (JSON Lines, with each
// song's digest), held to the same from a pipe.
#include <cstddef>
#include <cstdint>

#include "archive/disk_image.h"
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

// A disk image from the bytes behind the selector. Bits 3 and 4 pick D64, D71 or D81,
// bit 5 the error bytes, bit 6 a D64's 40 tracks. With bit 7 the bytes are the image as
// they stand, of whatever size; without it they are laid over an image of that shape's
// size, all zeros, from the directory's track on (18, or 40 on a D81), as far as they
// fit: the directory and the chains near it are the bytes, at any length of input.
Bytes diskImageOf(Byte selector, const Bytes& bytes, ArchiveKind& kind) {
  const int shape = (selector >> 3 & 3) % 3;
  kind = shape == 0 ? ArchiveKind::D64 : shape == 1 ? ArchiveKind::D71 : ArchiveKind::D81;
  if (selector & 0x80) return bytes;
  const DiskKind disk = shape == 0 ? DiskKind::D64 : shape == 1 ? DiskKind::D71 : DiskKind::D81;
  // The sectors of each shape: a 1541's 35 or 40 tracks, a 1571's 70, a 1581's 80.
  const std::size_t sectors = disk == DiskKind::D81   ? 3200
                              : disk == DiskKind::D71 ? 1366
                              : (selector & 0x40)     ? 768
                                                      : 683;
  const std::optional<DiskLayout> layout = layoutOf(disk, sectors * SECTOR_SIZE);
  Bytes image(sectors * SECTOR_SIZE + ((selector & 0x20) ? sectors : 0), 0);
  const std::size_t from = *sectorIndex(*layout, {disk == DiskKind::D81 ? 40 : 18, 0}) * SECTOR_SIZE;
  std::copy_n(bytes.begin(), std::min(bytes.size(), image.size() - from),
              image.begin() + static_cast<std::ptrdiff_t>(from));
  return image;
}

bool isDiskImage(ArchiveKind kind) {
  return kind == ArchiveKind::D64 || kind == ArchiveKind::D71 || kind == ArchiveKind::D81;
}

void check(bool holds) {
  if (!holds) __builtin_trap();
}

// The index of the same archive, which reads each song whole for its digest: every record
// a line of its own, nothing written by a failed run, and the same records, digests
// included, from a file read in part as from a pipe read through.
void checkIndex(const Bytes& archive, ArchiveKind kind, ListingLayout format) {
  const InProcessOutcome index =
      catalogueInProcess(archive, kind, format, ArchiveSource::File, ListingStyle::JsonLines);
  const Bytes& records = index.listing;
  check(records.empty() || records.back() == '\n');
  if (index.end != InProcessEnd::Listing) check(records.empty());
  const InProcessOutcome piped =
      catalogueInProcess(archive, kind, format, ArchiveSource::Pipe, ListingStyle::JsonLines);
  check(describe(piped) == describe(index));
  check(piped.listing == index.listing);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ArchiveKind kind = (data[0] & 1) ? ArchiveKind::ARK : ArchiveKind::LNX;
  const ListingLayout format = (data[0] & 2) ? ListingLayout::Long : ListingLayout::Short;
  const Bytes given(data + 1, data + size);
  const Bytes archive = (data[0] & 4) ? diskImageOf(data[0], given, kind) : given;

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
      check(isDiskImage(kind) ? !outcome.stop.empty() : kind == ArchiveKind::LNX && outcome.stop == "Error in file");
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
  check(piped.warnings == outcome.warnings);
  // An archive warns only of an end before its data or of names in shifted PETSCII.
  for (const std::string& warning : outcome.warnings)
    check(isDiskImage(kind) || warning.starts_with("the file ends ") ||
          warning.find(" in shifted PETSCII, as ") != std::string::npos);
  // An archive's bit 3, and a disk image in the Long format, run the index too.
  if (isDiskImage(kind) ? format == ListingLayout::Long : (data[0] & 8) != 0) checkIndex(archive, kind, format);
  return 0;
}
