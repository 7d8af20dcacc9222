// The benchmarks' main: Google Benchmark's, then the ratio of our CRC's time
// to zlib's over the same image (the byte-table CRC is fixed by design: the
// ratio is reported, not raced), then the table of the figures that have a
// target. --figures_out=FILE also writes that table to FILE, one figure a
// line, its columns separated by tabs: what, figure, floor, ratio, target,
// "ok" or "MISSED". Exit status 1 when a figure missed its target or a
// benchmark failed.
#include "bench/figures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

class CRatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred)
        ReportFailure(run.benchmark_name(), run.error_message);
      else
        m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Time of a over time of b; 0 when either did not run.
  double Ratio(const std::string& a, const std::string& b) const {
    const auto itA = m_times.find(a), itB = m_times.find(b);
    return itA != m_times.end() && itB != m_times.end() && itB->second > 0
               ? itA->second / itB->second
               : 0;
  }

private:
  std::map<std::string, double> m_times;
};

// The table on the terminal; the number of figures that missed.
int PrintFigures() {
  int nMissed = 0;
  if (!Figures().empty())
    std::printf("\n%-72s %12s %12s %9s %10s\n", "figure", "value", "floor", "ratio", "target");
  for (const CFigure& f : Figures()) {
    std::printf("%-72s %12s %12s %9s %10s%s\n", f.strWhat.c_str(), f.strFigure.c_str(),
                f.strFloor.c_str(), f.strRatio.c_str(), f.strTarget.c_str(), f.bMet ? "" : "  MISSED");
    nMissed += f.bMet ? 0 : 1;
  }
  return nMissed;
}

bool WriteFigures(const char* pszPath) {
  FILE* pFile = std::fopen(pszPath, "w");
  if (!pFile)
    return false;
  for (const CFigure& f : Figures())
    std::fprintf(pFile, "%s\t%s\t%s\t%s\t%s\t%s\n", f.strWhat.c_str(), f.strFigure.c_str(),
                 f.strFloor.c_str(), f.strRatio.c_str(), f.strTarget.c_str(), f.bMet ? "ok" : "MISSED");
  return std::fclose(pFile) == 0;
}

} // namespace

int main(int argc, char** argv) {
  // Ours before Google Benchmark's, which refuses flags it does not know.
  const char* pszFiguresOut = nullptr;
  constexpr char FIGURES_OUT[] = "--figures_out=";
  int nKept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], FIGURES_OUT, sizeof FIGURES_OUT - 1) == 0)
      pszFiguresOut = argv[i] + sizeof FIGURES_OUT - 1;
    else
      argv[nKept++] = argv[i];
  }
  argc = nKept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  CRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const double dRatio = reporter.Ratio("BM_Crc32NoFinal", "BM_ZlibCrc32"))
    std::printf("Crc32NoFinal time / zlib crc32 time over the image: %.2f\n", dRatio);
  benchmark::Shutdown();
  const int nMissed = PrintFigures();
  if (pszFiguresOut && !WriteFigures(pszFiguresOut)) {
    std::fprintf(stderr, "korvex-bench: cannot write %s\n", pszFiguresOut);
    return 1;
  }
  return nMissed > 0 ? 1 : 0;
}
