/*
 * Turns a progress position into a whole percentage: 50 of 0..200 gives 25, and positions outside
 * the range give 0 or 100.
 */
#include "app/dialog_texts.h"

std::string PercentText(int nPos, int nLower, int nUpper) {
  if (nUpper <= nLower)
    return std::string();
  const long long nDone = static_cast<long long>(nPos) - nLower;
  const long long nPercent = nDone * 100 / (static_cast<long long>(nUpper) - nLower);
  return std::to_string(nPercent < 0 ? 0 : nPercent > 100 ? 100 : nPercent) + " %";
}
