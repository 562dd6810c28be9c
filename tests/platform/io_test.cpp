/*
 * Fixes which failure numbers the listed errno values give and what the read and write calls leave
 * to their caller. The mapping tests pass errno values straight in and touch no file. The others
 * get their results from the system, through /dev/full, a pipe, a directory and a real file, and
 * the test closes the descriptor itself after a failure.
 */
#include "platform/io.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/failure.h"
#include "support/temp_dir.h"
#include "support/same_text.h"

namespace {

struct OpenCase {
  int err;
  FileRole role;
  bool creating;
  int number;
};

TEST(OpenFailure, MapsEachRefusalToItsNumber) {
  const FileRole A = FileRole::Archive, L = FileRole::Listing;
  // The role decides when descriptors run out: EMFILE is 75 for the archive and 67 for the
  // listing. Creating decides for a full disk: ENOSPC is 67 while making a file and 75 otherwise.
  const OpenCase cases[] = {
      // clang-format off
      {ENAMETOOLONG, A, false, 64}, {ENOENT, A, false, 76},      {ENOTDIR, L, true, 76},
      {EACCES, A, false, 75},       {EACCES, L, true, 75},       {EPERM, L, false, 75},
      {EISDIR, L, false, 75},       {EROFS, A, true, 70},        {EROFS, L, false, 70},
      {ETXTBSY, L, false, 70},      {EAGAIN, A, false, 70},      {ENOSPC, A, true, 67},
      {EDQUOT, L, true, 67},        {ENOSPC, L, false, 75},      {EMFILE, A, false, 75},
      {ENFILE, A, true, 75},        {EMFILE, L, false, 67},      {ENFILE, L, true, 67},
      {EIO, A, false, 57},          {EIO, L, true, 57},          {ENOMEDIUM, A, false, 71},
      {EMEDIUMTYPE, L, false, 72},  {ELOOP, A, false, 75},       {EEXIST, A, true, 75},
      // clang-format on
  };
  for (const OpenCase& c : cases)
    EXPECT_EQ(numberOf(openFailure(c.err, c.role, c.creating)), c.number)
        << "errno " << c.err << (c.role == A ? " archive" : " listing") << (c.creating ? " creating" : "");
}

TEST(ReadFailure, MapsEachFaultToItsNumber) {
  const std::pair<int, int> cases[] = {{EIO, 57},    {ENOMEDIUM, 71}, {EMEDIUMTYPE, 72}, {EAGAIN, 70},
                                       {EISDIR, 75}, {EINVAL, 75},    {EBADF, 75}};
  for (auto [err, number] : cases) EXPECT_EQ(numberOf(readFailure(err)), number) << "errno " << err;
}

// An errno of 0 gives 61, the same as a full disk. EIO gives 25 here but 57 from readFailure.
TEST(WriteFailure, MapsEachFaultToItsNumber) {
  // clang-format off
  const std::pair<int, int> cases[] = {{0, 61},         {ENOSPC, 61}, {EDQUOT, 61}, {EROFS, 70},
                                       {EIO, 25},       {EFBIG, 57},  {ENXIO, 57},  {ENOMEDIUM, 71},
                                       {EMEDIUMTYPE, 72}, {EAGAIN, 70}, {EPIPE, 75}, {EBADF, 75}};
  // clang-format on
  for (auto [err, number] : cases) EXPECT_EQ(numberOf(writeFailure(err)), number) << "errno " << err;
}

TEST(WriteAll, AFullDiskRaises61AndLeavesTheDescriptorToItsOwner) {
  // On Linux a write to /dev/full fails with ENOSPC, so no disk has to be filled.
  int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "/dev/full is not available";
  const Bytes line = bytesOf("TUNE\r\n");
  EXPECT_EQ(failureOf([&] { writeAll(fd, line); }), 61);
  // The listing file closes it, once (see the writer's tests).
  EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  closeQuietly(fd);
}

TEST(WriteAll, WritesEveryByteToAFile) {
  TempDir dir;
  int fd = ::open(dir.file("OUT").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  Bytes data(70000);
  // Multiples of 7 wrap at 256: i = 37 gives 259, stored as 3. A piece written at a wrong offset
  // is therefore likely to show.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<Byte>(i * 7);
  writeAll(fd, data);
  closeWritten(fd);
  EXPECT_PRED_FORMAT2(sameText, readFileBytes(dir.file("OUT")), data);
}

TEST(ReadSome, GivesWhatArrivedThenZeroAtTheEnd) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "abc", 3), 3);
  ::close(ends[1]);
  Byte buffer[10];
  // The buffer has room for 10 bytes, but readSome returns with the 3 that came. The closed write
  // end makes the next call give 0; left open, it would block.
  EXPECT_EQ(readSome(ends[0], buffer), 3u);
  EXPECT_EQ(readSome(ends[0], buffer), 0u);
  closeQuietly(ends[0]);
}

TEST(ReadSome, ADirectoryRaises75) {
  TempDir dir;
  // Opening a directory for reading works; it is the read that fails, with EISDIR.
  int fd = ::open(dir.path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Byte buffer[4];
  EXPECT_EQ(failureOf([&] { readSome(fd, buffer); }), 75);
  closeQuietly(fd);
}

}  // namespace
