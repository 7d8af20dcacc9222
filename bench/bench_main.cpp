// The benchmarks' main: Google Benchmark's, and then the ratio of our CRC's
// time to zlib's over the same image (the byte-table CRC is fixed by
// design: the ratio is reported, not raced).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

class CRatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred)
        m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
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

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  CRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const double dRatio = reporter.Ratio("BM_Crc32NoFinal", "BM_ZlibCrc32"))
    std::printf("Crc32NoFinal time / zlib crc32 time over the image: %.2f\n", dRatio);
  benchmark::Shutdown();
  return 0;
}
