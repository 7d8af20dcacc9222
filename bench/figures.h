// The figures that have a target. A benchmark reports each figure with the
// floor it is measured against and its target; korvex-bench prints them as
// a table at its end, writes them for scripts/bench.sh, and ends with
// status 1 when one misses its target or a benchmark failed.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

struct CFigure {
  std::string strWhat;
  std::string strFigure; // with its unit
  std::string strFloor;  // "-" for a count, whose target is its own
  std::string strRatio;  // figure / floor, "-" for a count
  std::string strTarget;
  bool bMet;
};

// Seconds against the floor in seconds, met when their ratio is at most
// dTarget. Also shown as the run's counters.
void ReportFigure(benchmark::State& state, const std::string& strWhat, double dSeconds,
                  double dFloorSeconds, double dTarget);
// A count per message that must stay at most dTarget.
void ReportCount(benchmark::State& state, const std::string& strWhat, const char* pszCounter,
                 double dCount, double dTarget);
// A benchmark that could not measure: a figure missed.
void ReportFailure(const std::string& strWhat, const std::string& strWhy);

// In the order first reported; a figure reported again replaces its row.
const std::vector<CFigure>& Figures();

double Median(std::vector<double> values);
