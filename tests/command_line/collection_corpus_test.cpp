// The command line over the real archives of the corpus, as a collector's folder: the
// names the dialogue refuses are taken as they are, and the archives that the DOS limit
// on an entry's blocks failed are catalogued.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/collection_run.h"
#include "support/corpus.h"

namespace {

TEST(CommandLineCorpus, TheRealArchivesAreCataloguedUnderTheirOwnNames) {
  const std::filesystem::path corpus = corpusFolder();
  if (!std::filesystem::is_directory(corpus / "lnx") || !std::filesystem::is_directory(corpus / "ark"))
    GTEST_SKIP() << "no corpus folder " << corpus.string() << " (MUSDIR_CORPUS can name the corpus folder)";
  TempDir out;
  const SplitResult run = musdirIn(out.path, {"-v", "-o", ".", (corpus / "lnx").string(), (corpus / "ark").string()});
  EXPECT_EQ(run.exitStatus, 1);
  const std::string lnx = (corpus / "lnx").string() + "/";
  const std::string ark = (corpus / "ark").string() + "/";
  // GC97's directory is cut short; the others hold no song. HAEGAR, Handjob Lotion and
  // Too Wicked each hold a file of more than 129 blocks that is no song.
  // clang-format off
  EXPECT_EQ(run.errors, concat({"musdir: ", lnx, "GC97.LNX: Error 05: the directory is cut short inside an entry\n",
                                lnx, "HAEGAR.LNX -> ./lnx/HAEGAR.LL: 0 songs\n",
                                lnx, "Handjob Lotion.lnx -> ./lnx/Handjob Lotion.LL: 0 songs\n",
                                lnx, "Phobos.lnx -> ./lnx/Phobos.LL: 0 songs\n",
                                lnx, "Too Wicked.lnx -> ./lnx/Too Wicked.LL: 0 songs\n",
                                lnx, "party-demo.lnx -> ./lnx/party-demo.LL: 0 songs\n",
                                lnx, "test1.lnx -> ./lnx/test1.LL: 0 songs\n",
                                ark, "Tpztools.ark -> ./ark/Tpztools.AL: 0 songs\n",
                                ark, "Turbo_Assembler5t.ark -> ./ark/Turbo_Assembler5t.AL: 0 songs\n"}));
  // With -o each folder named keeps its last part, as cp -r places it.
  EXPECT_EQ(filesIn(out), (std::vector<std::string>{"ark", "lnx"}));
  EXPECT_EQ(filesIn(out.path + "/lnx"), (std::vector<std::string>{"HAEGAR.LL", "Handjob Lotion.LL", "Phobos.LL",
                                                                 "Too Wicked.LL", "party-demo.LL", "test1.LL"}));
  EXPECT_EQ(filesIn(out.path + "/ark"), (std::vector<std::string>{"Tpztools.AL", "Turbo_Assembler5t.AL"}));
  // clang-format on
  for (const char* folder : {"lnx", "ark"})
    for (const std::string& name : filesIn(out.path + "/" + folder))
      EXPECT_TRUE(readFileBytes(out.path + "/" + folder + "/" + name).empty()) << name;
}

}  // namespace
