// The progress line and the closing summary written to standard error. Pure formatting.
#pragma once

#include "run_view.h"

#include <QString>
#include <chrono>

namespace corvand {

struct RunTally {
  int total = 0;  // lines in the input
  int filed = 0;
  int notFiled = 0;
  int noDetails = 0;
  int failed = 0;
  int skipped = 0;  // not looked up because the run was stopped

  void Count(LookupOutcome::Status status);
  // Lines whose lookup has ended, whatever it came to.
  int Done() const { return filed + notFiled + noDetails + failed; }
};

// "12/40 done, 5 filed, 3 not filed, 1 failed, 2.4/s, 12 s left". Rate and time left are
// left out until one lookup has ended.
QString ProgressText(const RunTally& tally, std::chrono::milliseconds elapsed);

// "40 lines in 16.7 s: 30 filed, 6 not filed, 1 no details, 3 failed", with the lines that
// were never looked up added when the run was stopped.
QString SummaryText(const RunTally& tally, std::chrono::milliseconds elapsed, bool stopped);

// "42 s", "3 min 05 s", "1 h 02 min".
QString DurationText(std::chrono::seconds span);

}  // namespace corvand
