/*
 * Checks the percent text made from a position and its range, here with a space before the sign.
 */
#include "app/dialog_texts.h"

#include <gtest/gtest.h>

TEST(DialogTexts, PercentIsRoundedDownSoThatOnlyTheWholeImageIs100) {
  // From 10 to 20, position 15 is 5 of 10, hence 50.
  const struct {
    int nPos, nLower, nUpper;
    const char* pszText;
  } cases[] = {
      {0, 0, 327680, "0 %"},       {3276, 0, 327680, "0 %"},    {3277, 0, 327680, "1 %"},
      {163840, 0, 327680, "50 %"}, {327679, 0, 327680, "99 %"}, {327680, 0, 327680, "100 %"},
      {15, 10, 20, "50 %"},        {5, 5, 5, ""},               {-1, 0, 100, "0 %"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PercentText(c.nPos, c.nLower, c.nUpper), c.pszText) << c.nPos << " of " << c.nUpper;
}
