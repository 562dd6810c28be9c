#include "platform/temporaries.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/temp_dir.h"

namespace {

// Jobs on many threads claim, note and clear slots at once, as the command line's jobs
// do; the signal path then removes exactly the names still noted.
TEST(Temporaries, ManyThreadsFillAndClearSlotsAndTheSignalPathRemovesWhatIsLeft) {
  TempDir dir;
  const int folder = ::open(dir.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  constexpr int THREADS = 8;
  constexpr int ROUNDS = 200;
  std::vector<std::vector<std::string>> kept(THREADS);
  std::vector<int> failures(THREADS, 0);
  std::vector<std::thread> jobs;
  for (int t = 0; t < THREADS; ++t) {
    jobs.emplace_back([&, t] {
      for (int round = 0; round < ROUNDS; ++round) {
        const int slot = claimTemporary();
        const std::string name = "t" + std::to_string(t) + "-" + std::to_string(round) + "-" + std::to_string(slot);
        if (slot < 0 || !noteTemporary(slot, folder, name.c_str())) {
          ++failures[t];
          continue;
        }
        const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) ++failures[t];
        ::close(fd);
        // The last round of each job leaves its name noted; the others clear it, as a
        // rename or a removal would.
        if (round == ROUNDS - 1) {
          kept[t].push_back(name);
        } else {
          ::unlinkat(folder, name.c_str(), 0);
          clearTemporary(slot);
        }
      }
    });
  }
  for (std::thread& job : jobs) job.join();
  EXPECT_EQ(std::count(failures.begin(), failures.end(), 0), THREADS);
  EXPECT_EQ(filesIn(dir).size(), static_cast<std::size_t>(THREADS));
  // Every cleared slot is free again: only the kept names hold theirs.
  std::vector<int> rest;
  for (int slot; (slot = tryClaimTemporary()) >= 0;) rest.push_back(slot);
  EXPECT_EQ(rest.size(), TEMPORARY_SLOTS - THREADS);
  for (int slot : rest) clearTemporary(slot);
  writeFileBytes(dir.file("unnoted"), {});
  removeTemporaries();  // its slots stay taken: the process would be ending
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{"unnoted"});
  ::close(folder);
}

TEST(Temporaries, AFullTableAndAnOverlongNameAreRefused) {
  std::vector<int> slots;
  for (int slot; (slot = tryClaimTemporary()) >= 0;) slots.push_back(slot);
  EXPECT_GE(slots.size(), 1u);
  EXPECT_LE(slots.size(), TEMPORARY_SLOTS);
  EXPECT_EQ(tryClaimTemporary(), -1);
  EXPECT_FALSE(noteTemporary(slots.front(), AT_FDCWD, std::string(TEMPORARY_NAME_ROOM, 'x').c_str()));
  for (int slot : slots) clearTemporary(slot);
  const int again = claimTemporary();
  EXPECT_GE(again, 0);
  clearTemporary(again);
}

// More jobs than slots: a claim on a full table waits until a slot is given back, and
// then has that one.
TEST(Temporaries, AClaimOnAFullTableWaitsForTheNextSlotGivenBack) {
  std::vector<int> slots;
  for (int slot; (slot = tryClaimTemporary()) >= 0;) slots.push_back(slot);
  ASSERT_FALSE(slots.empty());
  std::atomic<int> claimed{-2};
  std::thread job([&] { claimed = claimTemporary(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(claimed.load(), -2) << "no slot is free yet";
  clearTemporary(slots.back());
  job.join();
  EXPECT_EQ(claimed.load(), slots.back());
  slots.back() = claimed;
  for (int slot : slots) clearTemporary(slot);
}

}  // namespace
