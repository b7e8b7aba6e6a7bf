// Busy as a scoped guard: one holder at a time, and every way out frees it.
#include "common/app_state.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace parlavent;

TEST(BusyGuard, SecondGuardHoldsNothingAndLeavesBusyToTheFirst) {
  ASSERT_FALSE(IsBusy());
  {
    BusyGuard run;
    EXPECT_TRUE(run.held());
    EXPECT_TRUE(IsBusy());
    {
      BusyGuard keyTest;
      EXPECT_FALSE(keyTest.held());
    }
    // The refused guard must not clear what the first one holds.
    EXPECT_TRUE(IsBusy());
  }
  EXPECT_FALSE(IsBusy());
  BusyGuard again;
  EXPECT_TRUE(again.held());
}

TEST(BusyGuard, AnExceptionLeavingTheHolderFreesBusy) {
  try {
    BusyGuard run;
    throw std::runtime_error("step failed");
  } catch (const std::runtime_error &) {
  }
  EXPECT_FALSE(IsBusy());
}
