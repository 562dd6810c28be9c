// Started with a standard descriptor closed, the program still keeps its files apart:
// nothing meant for standard output or error lands in an archive or a listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/collection_run.h"
#include "support/same_text.h"

namespace {

// `musdir ARGS` run by the shell with the redirections `closing` (such as "2>&-").
ProcessResult musdirClosing(const std::string& dir, const std::string& args, const std::string& closing,
                            const Bytes& input = {}) {
  return runProgramIn(dir, input, "/bin/sh", 60000,
                      {"-c", concat({"exec '", musdirBinary(), "' ", args, " ", closing})});
}

TEST(ClosedDescriptors, ListingsStayWhole) {
  TempDir dir;
  const Bytes archive = smallArchive(ArchiveKind::LNX, "T");
  const DialogueResult yardstick = dialogueListing(archive, ArchiveKind::LNX, 'L');
  ASSERT_TRUE(yardstick.listing);
  std::filesystem::create_directory(dir.file("d"));
  constexpr int ARCHIVES = 200;
  for (int k = 0; k < ARCHIVES; ++k) writeFileBytes(dir.file(concat({"d/a", std::to_string(k), ".lnx"})), archive);

  // Standard error closed: the -v lines must not go into the listings under way.
  const ProcessResult verbose = musdirClosing(dir.path, "-v -j 8 d", "2>&-");
  EXPECT_EQ(verbose.exitStatus, 0);
  for (int k = 0; k < ARCHIVES; ++k)
    ASSERT_PRED_FORMAT2(sameText, readFileBytes(dir.file(concat({"d/a", std::to_string(k), ".LL"}))),
                        *yardstick.listing)
        << k;

  // Standard output closed: -c writes to nothing, and that is no failure.
  const ProcessResult toNothing = musdirClosing(dir.path, "-c d/a0.lnx", ">&-");
  EXPECT_EQ(toNothing.exitStatus, 0);
  EXPECT_PRED_FORMAT2(sameText, toNothing.output, "");

  // The dialogue with its screen closed still writes the listing of the archive it reads.
  writeFileBytes(dir.file("A.LNX"), archive);
  const ProcessResult dialogue = musdirClosing(dir.path, "", ">&-", bytesOf("A.LNX\rL"));
  EXPECT_EQ(dialogue.exitStatus, 0);
  EXPECT_PRED_FORMAT2(sameText, readFileBytes(dir.file("A.LL")), *yardstick.listing);
}

}  // namespace
