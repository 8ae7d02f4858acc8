// One line per figure at the end of a benchmark run: the measured time, the reference timed in
// the same run, their ratio and the goal, so a figure is never read against a number taken
// on another day or another machine.
#pragma once

#include <string>
#include <vector>

namespace corvand::bench {

struct Figure {
  std::string title;      // what the README calls it
  std::string measured;   // benchmark name
  std::string reference;  // benchmark name; empty when the goal is an absolute time
  double goal = 0;        // the largest ratio measured/reference, or seconds; 0: no goal
  double bytes = 0;       // bytes an iteration reads, to give MB/s as well; 0: none
};

// "FIGURE <title>: ..." with the verdict; the seconds are per iteration (per lookup).
void PrintFigure(const std::string& title, double measuredSeconds, double referenceSeconds,
                 double goal, double bytes = 0);
void PrintAbsoluteFigure(const std::string& title, double measured, double goal,
                         const std::string& unit);

// Runs the registered benchmarks with the console reporter, then prints the figures. A missed
// goal is reported, not failed: timings vary with the machine's load.
int RunWithFigures(int argc, char** argv, const std::vector<Figure>& figures);

}  // namespace corvand::bench
