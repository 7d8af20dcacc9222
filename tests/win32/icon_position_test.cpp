/*
 * Checks four client sizes against a 32-pixel icon; they fit (client - icon + 1) / 2, truncated.
 */
#include "win32/icon_position.h"

#include <gtest/gtest.h>

TEST(MinimizedIcon, CentresTruncatingTowardZero) {
  struct Case {
    int nClient;
    int nExpected;
  };
  // A 32-pixel icon: -1 / 2 is 0, not -1.
  for (const Case& c : {Case{36, 2}, Case{31, 0}, Case{30, 0}, Case{29, -1}})
    EXPECT_EQ(MinimizedIconOffset(c.nClient, 32), c.nExpected) << "client " << c.nClient;
}
