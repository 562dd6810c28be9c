#include "catalogue/entries.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "listing/format.h"
#include "platform/console.h"
#include "base/ends.h"

namespace {

// Whether the four bytes before `length` (a trimmed length) are the suffix's: one
// comparison of four bytes.
bool endsWith(const EntryName& name, std::size_t length, const char (&suffix)[5]) {
  return length >= 4 && std::memcmp(name.data() + length - 4, suffix, 4) == 0;
}

// The companion bit that the last four bytes of a trimmed name stand for, or 0.
std::int16_t companionFlag(const EntryName& name, std::size_t length) {
  if (endsWith(name, length, ".STR")) return FLAG_STR;
  if (endsWith(name, length, ".WDS")) return FLAG_WDS;
  if (endsWith(name, length, ".PIC")) return FLAG_PIC;
  return 0;
}

// The song's stem: its trimmed name less the last three bytes (the base name and its dot).
std::size_t stemLength(const EntryName& name) {
  const std::size_t length = trimmedLength(name);
  return length >= 3 ? length - 3 : 0;
}

// A name as two big-endian numbers: comparing them compares the names byte by byte as
// unsigned values.
struct NameWords {
  std::uint64_t high;
  std::uint64_t low;
};

NameWords wordsOf(const EntryName& name) { return {nameWordAt(name, 0), nameWordAt(name, 8)}; }

// The bits of a name's two numbers that hold its first n bytes.
NameWords prefixMask(std::size_t n) {
  const auto leading = [](std::size_t bytes) { return bytes == 0 ? 0 : ~std::uint64_t{0} << (64 - 8 * bytes); };
  return {n >= 8 ? ~std::uint64_t{0} : leading(n), n >= 16 ? ~std::uint64_t{0} : leading(n > 8 ? n - 8 : 0)};
}

bool samePrefix(NameWords a, NameWords b, NameWords mask) {
  return ((a.high ^ b.high) & mask.high) == 0 && ((a.low ^ b.low) & mask.low) == 0;
}

}  // namespace

Catalogue createCatalogue(std::int16_t n) {
  if (n < 1)
    raiseFailure(Failure::CATALOGUE_SIZE, failureFound("the directory announces %d entries", static_cast<int>(n)));
  if (n > MAX_ENTRIES)
    raiseFailure(Failure::CATALOGUE_SIZE,
                 failureFound("the directory announces %d entries, more than %d", static_cast<int>(n), MAX_ENTRIES));
  Catalogue catalogue;
  catalogue.entryCount = n;
  try {
    catalogue.entries.assign(static_cast<std::size_t>(n), CatalogueEntry{});
    // Room for a text per entry, which only the songs take up, when their texts are gathered.
    catalogue.texts.reserve(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    raiseFailure(Failure::NO_CATALOGUE_MEMORY);
  }
  return catalogue;
}

bool isSongName(const EntryName& name) { return endsWith(name, trimmedLength(name), ".MUS"); }

void showCountdown(Console& console, std::int16_t remaining) {
  // COUNTDOWN_FORMAT is a space and a number field of three places, laid out here at once.
  static_assert(COUNTDOWN_FORMAT == " ###");
  std::array<Byte, 1 + MAX_NUMBER_FIELD> text{' '};
  const std::size_t length = 1 + layOutNumber(remaining, 3, std::span(text).subspan<1>());
  writeLineAt(console, COUNTDOWN_ROW, std::span<const Byte>(text.data(), length));
  flushProgress(console);
}

EntryOrder sortByName(const std::vector<CatalogueEntry>& entries, std::size_t count) {
  // A radix sort of the entries' places by their names' bytes, the last byte first. Each
  // pass keeps the order of the one before among equal bytes, so equal names keep their
  // directory order; no two names are ever compared, and the sort needs little memory
  // (on the stack: none it could fail to get). A byte place where every name has the
  // same byte would change nothing and is passed over.
  constexpr std::size_t PLACES = sizeof(EntryName);
  EntryName varies{};
  for (std::size_t k = 0; k < count; ++k)
    for (std::size_t b = 0; b < PLACES; ++b) varies[b] |= static_cast<Byte>(entries[k].name[b] ^ entries[0].name[b]);
  EntryOrder order;
  order.count = count;
  std::array<std::int16_t, MAX_ENTRIES> other;
  std::int16_t* from = order.places.data();
  std::int16_t* to = other.data();
  for (std::size_t k = 0; k < count; ++k) from[k] = static_cast<std::int16_t>(k);
  for (std::size_t b = PLACES; b-- > 0;) {
    if (varies[b] == 0) continue;
    std::array<std::uint16_t, 256> starts{};
    for (std::size_t k = 0; k < count; ++k) ++starts[entries[k].name[b]];
    std::uint16_t at = 0;
    for (std::uint16_t& start : starts) {
      const std::uint16_t n = start;
      start = at;
      at = static_cast<std::uint16_t>(at + n);
    }
    for (std::size_t k = 0; k < count; ++k) {
      const std::int16_t entry = from[k];
      to[starts[entries[static_cast<std::size_t>(entry)].name[b]]++] = entry;
    }
    std::swap(from, to);
  }
  if (from != order.places.data()) std::copy(from, from + count, order.places.data());
  return order;
}

// In name order, the names that begin with a song's stem stand together in one run, and
// the song's own name is among them: the run is found by looking to both sides of the
// song's place. Songs of the same stem have the same name and stand side by side, so the
// run is looked at once for all of them, and a name lies in the runs of at most as many
// stems as it has lengths of prefix: the marks cost a few looks per name. The flags come
// out as the scan of every name for each song would set them.
EntryOrder markAllCompanions(Catalogue& catalogue) {
  const std::size_t count = std::min(static_cast<std::size_t>(std::clamp<int>(catalogue.entryCount, 0, MAX_ENTRIES)),
                                     catalogue.entries.size());
  std::vector<CatalogueEntry>& entries = catalogue.entries;
  const EntryOrder order = sortByName(entries, count);
  const auto nameAt = [&](std::size_t k) -> const EntryName& {
    return entries[static_cast<std::size_t>(order.places[k])].name;
  };
  EntryOrder songsByName;
  std::int16_t runFlags = 0;
  for (std::size_t k = 0; k < count; ++k) {
    CatalogueEntry& song = entries[static_cast<std::size_t>(order.places[k])];
    if (!isSongName(song.name)) continue;
    songsByName.places[songsByName.count++] = order.places[k];
    // The same name as the last: a song as well, already marked.
    const bool sameAsLast = k > 0 && nameAt(k - 1) == song.name;
    if (!sameAsLast) {
      // The names of the run are compared with the song's as numbers, under the stem's
      // mask.
      const NameWords words = wordsOf(song.name);
      const NameWords stem = prefixMask(stemLength(song.name));
      std::size_t first = k, end = k + 1;
      while (first > 0 && samePrefix(wordsOf(nameAt(first - 1)), words, stem)) --first;
      while (end < count && samePrefix(wordsOf(nameAt(end)), words, stem)) ++end;
      runFlags = FLAG_SONG;
      for (std::size_t j = first; j < end; ++j) {
        const EntryName& name = nameAt(j);
        runFlags = static_cast<std::int16_t>(runFlags | companionFlag(name, trimmedLength(name)));
      }
    }
    song.flags = static_cast<std::int16_t>(song.flags | runFlags);
  }
  return songsByName;
}
