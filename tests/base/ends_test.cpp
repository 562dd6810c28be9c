#include "base/ends.h"

#include <cctype>
#include <gtest/gtest.h>
#include <string>

#include "support/text.h"

namespace {

TEST(FailureReport, TextAndLocation) {
  EXPECT_EQ(textOf(failureText(5)), "Error 05 occurred");
  EXPECT_EQ(textOf(failureText(9)), "Error 09 occurred");
  EXPECT_EQ(textOf(failureText(64)), "Error 64 occurred");
  EXPECT_EQ(textOf(failureText(76)), "Error 76 occurred");
  for (int unprintable : {0, 1, 8, 12, 15, 60, 65, 66, 77, 99})
    EXPECT_EQ(textOf(failureText(unprintable)), "Unprintable error") << unprintable;
  for (int numbered : {2, 3, 4, 6, 7, 10, 11, 13, 14, 16, 19, 20, 24, 25, 27, 39, 40, 50, 55, 59, 61, 62, 63, 67,
                       70, 75})
    EXPECT_TRUE(isNumberedFailure(numbered)) << numbered;
  EXPECT_EQ(textOf(failureText(INTERNAL_FAILURE)), "Internal error");

  RunFailure failure{62, {"/some/where/dialogue.cpp", 0x41}};
  std::string row = textOf(failureReportRow(failure));
  const std::string head = "Error 62 occurred in module MUSDIR   at address ";
  ASSERT_EQ(row.size(), head.size() + 9);
  EXPECT_EQ(row.substr(0, head.size()), head);
  std::string place = row.substr(head.size());
  EXPECT_EQ(place.substr(4), ":0041");
  for (char c : place.substr(0, 4)) EXPECT_TRUE(isxdigit(static_cast<unsigned char>(c)) && !islower(c)) << place;
  // The place names the file, not the directory it was built in.
  EXPECT_EQ(textOf(failureLocation({"/other/dir/dialogue.cpp", 0x41})), place);
  EXPECT_NE(textOf(failureLocation({"/other/dir/lnx.cpp", 0x41})), place);
}

}  // namespace
