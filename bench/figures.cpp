/*
 * Keeps one process-wide table of rows, already formatted as text, which benchmarks fill through
 * the Report functions and main reads through Figures() once they have run. The table has no lock,
 * so reports must not overlap.
 */
#include "bench/figures.h"

#include <algorithm>
#include <cstdio>

namespace {

std::vector<CFigure> g_figures;

std::string Format(const char* pszFormat, double dValue) {
  char sz[64];
  std::snprintf(sz, sizeof sz, pszFormat, dValue);
  return sz;
}

// strWhat is the key. Google Benchmark may call a function several times to settle its iteration
// count; the last call's row stands, in the first one's place.
void Add(CFigure figure) {
  const auto it = std::find_if(g_figures.begin(), g_figures.end(),
                               [&](const CFigure& f) { return f.strWhat == figure.strWhat; });
  if (it != g_figures.end())
    *it = std::move(figure);
  else
    g_figures.push_back(std::move(figure));
}

} // namespace

void ReportFigure(benchmark::State& state, const std::string& strWhat, double dSeconds,
                  double dFloorSeconds, double dTarget) {
  // Without a floor the ratio is 0, which would pass the target, so bMet below tests the floor
  // too.
  const double dRatio = dFloorSeconds > 0 ? dSeconds / dFloorSeconds : 0;
  state.SetLabel(strWhat);
  state.counters["figure_s"] = dSeconds;
  state.counters["floor_s"] = dFloorSeconds;
  state.counters["x_floor"] = dRatio;
  Add({strWhat, Format("%.3f s", dSeconds), Format("%.3f s", dFloorSeconds),
       Format("%.3f x", dRatio), Format("<= %.2f x", dTarget), dFloorSeconds > 0 && dRatio <= dTarget});
}

void ReportCount(benchmark::State& state, const std::string& strWhat, const char* pszCounter,
                 double dCount, double dTarget) {
  state.counters[pszCounter] = dCount;
  Add({strWhat, Format("%g", dCount), "-", "-", Format("<= %g", dTarget), dCount <= dTarget});
}

void ReportFailure(const std::string& strWhat, const std::string& strWhy) {
  Add({strWhat, strWhy, "-", "-", "-", false});
}

const std::vector<CFigure>& Figures() { return g_figures; }

double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t nMiddle = values.size() / 2;
  // For {1, 2, 3, 10} nMiddle is 2, giving (2 + 3) / 2 = 2.5.
  return values.size() % 2 ? values[nMiddle] : (values[nMiddle - 1] + values[nMiddle]) / 2;
}
