#include "platform/temporaries.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

enum SlotState : int { FREE, CLAIMED, NOTED, REMOVING };

// All zeros at the start, so that the table stands in zeroed memory that the kernel maps
// only where a slot is used: an initial -1 anywhere would have every run write all 66 KiB
// of it at its start, 17 page faults before main.
struct Temporary {
  std::atomic<int> state{FREE};
  int folderFd = 0;  // read only while the slot is NOTED
  char name[TEMPORARY_NAME_ROOM]{};
};

static_assert(std::atomic<int>::is_always_lock_free, "the signal path reads the slots' states");

// The one table of the process: a signal handler cannot be handed anything, so it finds
// the names here.
Temporary temporaries[TEMPORARY_SLOTS];

// Counts the slots given back, so that a claim that found none free can wait for the next:
// a slot freed between its search and its wait changes the count, and the wait returns.
std::atomic<unsigned> slotsGivenBack{0};

// The puts under way, and the bit that closes them.
constexpr unsigned PUTS_CLOSED = 1u << 31;
std::atomic<unsigned> putsUnderWay{0};

bool isSlot(int slot) { return slot >= 0 && static_cast<std::size_t>(slot) < TEMPORARY_SLOTS; }

}  // namespace

int claimTemporary() {
  for (;;) {
    const unsigned seen = slotsGivenBack.load(std::memory_order_acquire);
    const int slot = tryClaimTemporary();
    if (slot >= 0) return slot;
    slotsGivenBack.wait(seen, std::memory_order_acquire);
  }
}

int tryClaimTemporary() {
  for (std::size_t i = 0; i < TEMPORARY_SLOTS; ++i) {
    int expected = FREE;
    if (temporaries[i].state.compare_exchange_strong(expected, CLAIMED, std::memory_order_acquire))
      return static_cast<int>(i);
  }
  return -1;
}

bool noteTemporary(int slot, int folderFd, const char* name) {
  if (!isSlot(slot)) return false;
  Temporary& temporary = temporaries[slot];
  const std::size_t length = std::strlen(name);
  if (length >= TEMPORARY_NAME_ROOM) return false;
  // A name noted before is put aside first, so that the signal path never reads a name
  // half written; one that it is removing means the process is ending.
  int expected = NOTED;
  if (!temporary.state.compare_exchange_strong(expected, CLAIMED, std::memory_order_acquire) && expected != CLAIMED)
    return false;
  temporary.folderFd = folderFd;
  std::memcpy(temporary.name, name, length + 1);
  temporary.state.store(NOTED, std::memory_order_release);
  return true;
}

void clearTemporary(int slot) {
  if (!isSlot(slot)) return;
  std::atomic<int>& state = temporaries[slot].state;
  // A slot that the signal path is removing stays as it is: the process is ending.
  int expected = state.load(std::memory_order_acquire);
  while (expected != REMOVING && expected != FREE) {
    if (state.compare_exchange_weak(expected, FREE, std::memory_order_release)) {
      slotsGivenBack.fetch_add(1, std::memory_order_release);
      slotsGivenBack.notify_all();
      return;
    }
  }
}

void removeTemporaries() {
  for (Temporary& temporary : temporaries) {
    int expected = NOTED;
    if (temporary.state.compare_exchange_strong(expected, REMOVING, std::memory_order_acquire))
      ::unlinkat(temporary.folderFd, temporary.name, 0);
  }
}

void enterPut() {
  unsigned seen = putsUnderWay.load(std::memory_order_acquire);
  for (;;) {
    if ((seen & PUTS_CLOSED) != 0) {
      // The process is ending by a signal; this thread holds it, and waits for the end. A
      // poll of nothing without a timeout waits as pause() would, through a call the
      // program makes anyway: each other name of the C library costs every run its
      // binding at the start.
      for (;;) ::poll(nullptr, 0, -1);
    }
    if (putsUnderWay.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel)) return;
  }
}

void leavePut() { putsUnderWay.fetch_sub(1, std::memory_order_acq_rel); }

bool closePuts(int waitMs) {
  putsUnderWay.fetch_or(PUTS_CLOSED, std::memory_order_acq_rel);
  for (int waited = 0; (putsUnderWay.load(std::memory_order_acquire) & ~PUTS_CLOSED) != 0; ++waited) {
    if (waited >= waitMs * 10) return false;
    // nanosleep rather than usleep, which only it would bind at every start.
    constexpr timespec PAUSE{0, 100'000};
    ::nanosleep(&PAUSE, nullptr);
  }
  return true;
}
