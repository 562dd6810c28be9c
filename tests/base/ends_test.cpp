/*
 * Checks the ways a run can end and what is reported for them. The first test covers failure
 * numbers turned into a text and a report row; the others throw from inside catchRunEnd and look
 * at which alternative of the RunEnd variant comes back, with its message or its number and place.
 */
#include "base/ends.h"

#include <cctype>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <string>
#include <variant>

#include "support/failure.h"
#include "support/text.h"

namespace {

TEST(FailureReport, TextAndLocation) {
  EXPECT_EQ(textOf(failureText(5)), "Error 05 occurred");
  EXPECT_EQ(textOf(failureText(9)), "Error 09 occurred");
  EXPECT_EQ(textOf(failureText(64)), "Error 64 occurred");
  EXPECT_EQ(textOf(failureText(76)), "Error 76 occurred");
  for (int unprintable : {0, 1, 8, 12, 15, 60, 65, 66, 77, 99})
    EXPECT_EQ(textOf(failureText(unprintable)), "Unprintable error") << unprintable;
  for (int numbered :
       {2, 3, 4, 6, 7, 10, 11, 13, 14, 16, 19, 20, 24, 25, 27, 39, 40, 50, 55, 59, 61, 62, 63, 67, 70, 75})
    EXPECT_TRUE(isNumberedFailure(numbered)) << numbered;
  EXPECT_EQ(textOf(failureText(INTERNAL_FAILURE)), "Internal error");

  RunFailure failure{62, {"/some/where/dialogue.cpp", 0x41}};
  std::string row = textOf(failureReportRow(failure));
  const std::string head = "Error 62 occurred in module MUSDIR   at address ";
  // The nine characters after the head are four hex digits that depend on the file's name, a colon
  // and the line in four hex digits, here 0x41 as 0041.
  ASSERT_EQ(row.size(), head.size() + 9);
  EXPECT_EQ(row.substr(0, head.size()), head);
  std::string place = row.substr(head.size());
  EXPECT_EQ(place.substr(4), ":0041");
  for (char c : place.substr(0, 4)) EXPECT_TRUE(isxdigit(static_cast<unsigned char>(c)) && !islower(c)) << place;
  // The place names the file, not the directory it was built in.
  EXPECT_EQ(textOf(failureLocation({"/other/dir/dialogue.cpp", 0x41})), place);
  EXPECT_NE(textOf(failureLocation({"/other/dir/lnx.cpp", 0x41})), place);
}

TEST(CatchRunEnd, EachEndComesBackAsTheValueItWasThrownAs) {
  EXPECT_TRUE(std::holds_alternative<RunDone>(catchRunEnd([] {})));
  EXPECT_TRUE(std::holds_alternative<RunBreak>(catchRunEnd([] { throw RunBreak{}; })));
  EXPECT_TRUE(std::holds_alternative<RunQuiet>(catchRunEnd([] { throw RunQuiet{}; })));

  const RunEnd stop = catchRunEnd([] { stopRun(INVALID_NAME_TEXT); });
  // std::get throws on the wrong alternative, so the type is asserted before the value is read.
  ASSERT_TRUE(std::holds_alternative<RunStop>(stop));
  EXPECT_EQ(std::get<RunStop>(stop).message, "Invalid filename.");

  // The raising call must stay on the line right after this one, since __LINE__ + 1 is the line
  // number the failure is expected to carry.
  const unsigned line = __LINE__ + 1;
  const RunEnd failure = catchRunEnd([] { raiseFailure(Failure::CATALOGUE_SIZE); });
  ASSERT_TRUE(std::holds_alternative<RunFailure>(failure));
  EXPECT_EQ(std::get<RunFailure>(failure).number, 9);
  EXPECT_EQ(std::get<RunFailure>(failure).where.line, line);  // the raising call's place
}

// std::bad_alloc gets a number of its own, while out_of_range stands for exceptions without one,
// which come back as INTERNAL_FAILURE rather than leaving catchRunEnd.
TEST(CatchRunEnd, MemoryRunningOutIsFailure14AndAnyOtherExceptionAnInternalFailure) {
  const RunEnd memory = catchRunEnd([] { throw std::bad_alloc(); });
  ASSERT_TRUE(std::holds_alternative<RunFailure>(memory));
  EXPECT_EQ(std::get<RunFailure>(memory).number, 14);

  const RunEnd other = catchRunEnd([] { throw std::out_of_range("index"); });
  ASSERT_TRUE(std::holds_alternative<RunFailure>(other));
  EXPECT_EQ(std::get<RunFailure>(other).number, INTERNAL_FAILURE);
  EXPECT_EQ(textOf(failureText(std::get<RunFailure>(other).number)), "Internal error");
}

}  // namespace
