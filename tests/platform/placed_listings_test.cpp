#include "platform/placed_listings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "support/fuse_folder.h"
#include "support/temp_dir.h"

namespace {

// Files noted one after another are each found with their owner, past any number of
// collisions and growths of the table, reserved or not; a file taken back is no one's,
// and the same inode put in place again (its number reused) has the new owner.
TEST(PlacedListings, EveryNotedFileIsFoundWithItsOwner) {
  for (const std::size_t reserved : {std::size_t{0}, std::size_t{5000}}) {
    SCOPED_TRACE(reserved);
    PlacedListings placed;
    reservePlacedListings(placed, reserved);
    const std::size_t lengthBefore = placed.files.size();
    // Inodes a table's length apart all want one slot.
    for (std::size_t k = 0; k < 3000; ++k) notePlaced(placed, 7, static_cast<ino_t>(k * 4096), k);
    if (reserved != 0) {
      EXPECT_EQ(placed.files.size(), lengthBefore) << "noting took memory";
    }
    for (std::size_t k = 0; k < 3000; ++k) ASSERT_EQ(placedOwnerOf(placed, 7, static_cast<ino_t>(k * 4096)), k) << k;
    EXPECT_EQ(placedOwnerOf(placed, 8, 0), std::nullopt) << "another device's inode";
    EXPECT_EQ(placedOwnerOf(placed, 7, 1), std::nullopt);

    forgetPlaced(placed, 7, 4096 * 10);
    EXPECT_EQ(placedOwnerOf(placed, 7, 4096 * 10), std::nullopt);
    EXPECT_EQ(placedOwnerOf(placed, 7, 4096 * 11), 11U) << "a file past the one taken back";
    notePlaced(placed, 7, 4096 * 10, 9999);
    EXPECT_EQ(placedOwnerOf(placed, 7, 4096 * 10), 9999U);
    EXPECT_EQ(placed.used, 3000U);
  }
}

TEST(PlacedListings, AnEmptyRecordHoldsNothing) {
  PlacedListings placed;
  EXPECT_EQ(placedOwnerOf(placed, 1, 1), std::nullopt);
  forgetPlaced(placed, 1, 1);
  EXPECT_TRUE(placed.files.empty());
}

bool comparesNamesExactly(const std::string& folder) {
  struct statfs system {};
  if (::statfs(folder.c_str(), &system) != 0) return false;
  const auto type = static_cast<unsigned long>(system.f_type);
  return type == EXT4_SUPER_MAGIC || type == TMPFS_MAGIC || type == BTRFS_SUPER_MAGIC;
}

// A folder of a file system that compares names byte for byte has names of its own, also
// through a descriptor that cannot read it (-o's folder, opened by path); one that ignores
// case (vfat) never has, so that its puts keep the lock of the whole folder.
TEST(PlacedListings, OnlyAFolderThatTellsNamesApartHasExactNames) {
  TempDir dir;
  if (comparesNamesExactly(dir.path)) {
    for (const int flags : {O_RDONLY | O_DIRECTORY, O_PATH | O_DIRECTORY}) {
      const int fd = ::open(dir.path.c_str(), flags | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      EXPECT_TRUE(namesAreExactIn(fd)) << dir.path << " opened with flags " << flags;
      ::close(fd);
    }
  }
  EXPECT_FALSE(namesAreExactIn(-1));
  VfatFolder stick;
  if (stick.path.empty()) GTEST_SKIP() << stick.skipReason;
  const int fd = ::open(stick.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(namesAreExactIn(fd));
  ::close(fd);
}

}  // namespace
