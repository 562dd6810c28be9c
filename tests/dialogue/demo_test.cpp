// The committed demo archives in examples/ still give the listing the README promises.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/same_text.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

// examples/ of the source tree this test was built from.
const std::filesystem::path EXAMPLES =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "examples";

// Pads a text line to the column where a song's titles start. The first line of ZEBRA RAG shows
// the width: 23 characters up to the end of ".MUS", then 17 spaces, which makes 40. An empty line
// still gives 40 spaces and CR LF, so songs with fewer text lines keep their padded blank ones.
std::string indented(const std::string& line) { return std::string(40, ' ') + line + "\r\n"; }

// clang-format off
const std::string DEMO_LONG =
    "   5  LIGHTHOUSE   .MUS.STR    .PIC          LIGHTHOUSE\r\n" + indented("  A SLOW WALTZ IN THREE VOICES") +
    indented(std::string(30, '\xC4')) + indented("RIGHT HALF IN LIGHTHOUSE.STR") +
    indented("WRITTEN FOR THE MUSDIR DEMO") + "\r\n" +
    "   2  POLKA DOTS   .MUS    .WDS         POLKA DOTS\r\n" + indented("# # #  A QUICK POLKA  # # #") +
    indented("SING ALONG: POLKA DOTS.WDS") + indented("") + indented("") + "\r\n" +
    "   3  ZEBRA RAG    .MUS                 ZEBRA RAG\r\n" + indented("\"STRIPES\" FOR ONE PIANO") +
    indented("TICKETS \x9C" "1") + indented("") + indented("") + "\r\n";
// clang-format on

const std::string DEMO_SHORT =
    "   5  LIGHTHOUSE   .MUS.STR    .PIC\r\n"
    "   2  POLKA DOTS   .MUS    .WDS    \r\n"
    "   3  ZEBRA RAG    .MUS            \r\n";

TEST(Demo, TheDemoArchivesListTheirThreeSongs) {
  struct Case {
    std::string archive;
    std::string format;
    std::string listing;
    // Points at a text shared by both archive kinds, so the LNX and the ARK demo must give the
    // same listing.
    const std::string* expected;
  };
  const std::vector<Case> cases = {
      {"DEMO.LNX", "L", "DEMO.LL", &DEMO_LONG},
      {"DEMO.LNX", "S", "DEMO.LS", &DEMO_SHORT},
      {"DEMO.ARK", "L", "DEMO.AL", &DEMO_LONG},
      {"DEMO.ARK", "S", "DEMO.AS", &DEMO_SHORT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive + " " + c.format);
    const std::filesystem::path source = EXAMPLES / c.archive;
    ASSERT_TRUE(std::filesystem::exists(source)) << source;
    // A fresh folder for each case keeps the committed examples unwritten and stops an earlier
    // listing from satisfying a later case.
    TempDir dir;
    writeFileBytes(dir.file(c.archive), readFileBytes(source.string()));
    // The carriage return ends the name line; the format key follows without one.
    ProcessResult run = runMusdir(dir.path, bytesOf(c.archive + "\r" + c.format));
    EXPECT_EQ(run.exitStatus, 0);
    // Exit status 0 alone proves little, since a run that reports a failure also exits with 0.
    EXPECT_EQ(run.output.find("Error"), std::string::npos) << run.output;
    // Seven entries; the songs stand at 1, 4 and 6 of the directory.
    EXPECT_NE(run.output.find("\n   6\n   3\n   1\n    \n"), std::string::npos) << run.output;
    EXPECT_PRED_FORMAT2(sameText, textOf(readFileBytes(dir.file(c.listing))), *c.expected);
  }
}

}  // namespace
