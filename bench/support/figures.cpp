/*
 * Runs the registered Google Benchmark cases through a reporter that prints as the console
 * reporter does and also keeps each run's CPU seconds per iteration by name. It then looks up each
 * Figure's measured and reference names in that record. A figure with a reference prints the ratio
 * and its verdict, and one without prints the measured time in milliseconds against an absolute
 * goal. A figure whose measured run was filtered out prints nothing.
 */
#include "figures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace corvand::bench {
namespace {

// Keeps the CPU time per iteration of every run, in seconds, while printing as usual. The
// micro benchmarks are single-threaded, and on a shared machine CPU time is what stays put
// when other work takes the cores.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregates such as mean and median are skipped, so with repetitions the last repetition
      // under a name is the one kept. Dividing by the unit's multiplier gives seconds: 4200 in
      // nanoseconds becomes 4.2e-6 s.
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      seconds_[run.benchmark_name()] =
          run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  const double* Seconds(const std::string& name) const {
    const auto found = seconds_.find(name);
    return found == seconds_.end() ? nullptr : &found->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

const char* Verdict(bool met, double goal) {
  // A goal of zero or less means no verdict at all, not a goal no time can meet.
  if (goal <= 0) return "";
  return met ? "  [goal met]" : "  [GOAL MISSED]";
}

// Seconds in the unit that reads best.
std::string Duration(double seconds) {
  char text[64];
  // 2.5 prints as 2.500 s, 0.0042 as 4.200 ms, 0.0000042 as 4.200 us.
  if (seconds >= 1) {
    std::snprintf(text, sizeof text, "%.3f s", seconds);
  } else if (seconds >= 1e-3) {
    std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.3f us", seconds * 1e6);
  }
  return text;
}

}  // namespace

void PrintFigure(const std::string& title, double measuredSeconds, double referenceSeconds,
                 double goal, double bytes) {
  const double ratio = measuredSeconds / referenceSeconds;
  std::printf("FIGURE %s: %s against %s, ratio %.2f", title.c_str(),
              Duration(measuredSeconds).c_str(), Duration(referenceSeconds).c_str(), ratio);
  // No rate when bytes is zero; with 1e6 bytes and 0.002 s measured, the line shows 500 MB/s.
  if (bytes > 0) {
    std::printf(", %.0f MB/s against %.0f MB/s", bytes / measuredSeconds / 1e6,
                bytes / referenceSeconds / 1e6);
  }
  if (goal > 0) std::printf(" (goal at most %.2f)", goal);
  std::printf("%s\n", Verdict(ratio <= goal, goal));
  std::fflush(stdout);
}

void PrintAbsoluteFigure(const std::string& title, double measured, double goal,
                         const std::string& unit) {
  std::printf("FIGURE %s: %.3f %s", title.c_str(), measured, unit.c_str());
  if (goal > 0) std::printf(" (goal under %.3f %s)", goal, unit.c_str());
  std::printf("%s\n", Verdict(measured < goal, goal));
  std::fflush(stdout);
}

int RunWithFigures(int argc, char** argv, const std::vector<Figure>& figures) {
  benchmark::Initialize(&argc, argv);
  // Arguments Google Benchmark did not consume end the program with status 1 before anything runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  for (const Figure& figure : figures) {
    const double* measured = reporter.Seconds(figure.measured);
    if (!measured) continue;  // filtered out of this run
    if (figure.reference.empty()) {
      // The goal, like the measurement, is kept in seconds and printed in milliseconds alongside
      // it.
      PrintAbsoluteFigure(figure.title, *measured * 1e3, figure.goal * 1e3, "ms");
      continue;
    }
    const double* reference = reporter.Seconds(figure.reference);
    if (!reference) {
      std::printf("FIGURE %s: %s (reference %s not run)\n", figure.title.c_str(),
                  Duration(*measured).c_str(), figure.reference.c_str());
      continue;
    }
    PrintFigure(figure.title, *measured, *reference, figure.goal, figure.bytes);
  }
  return 0;
}

}  // namespace corvand::bench
