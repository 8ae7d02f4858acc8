// The progress line and the closing summary written to standard error. Pure formatting.
#pragma once

#include "records/fallback_answers.h"
#include "run/fetch_policy.h"
#include "run/run_view.h"

#include <QString>
#include <chrono>

namespace corvand {

struct RunTally {
  int total = 0;  // lines in the input
  int filed = 0;
  int notFiled = 0;
  int noDetails = 0;
  int failed = 0;
  int skipped = 0;   // not looked up because the run was stopped
  int setAside = 0;  // not looked up because --normalize set them aside
  int waiting = 0;   // --due: never answered and over the --budget, left for a later run
  int copied = 0;    // answers copied from an earlier output, counted above by their status

  void Count(LookupOutcome::Status status);
  // Lines that are done with, whatever they came to.
  int Done() const { return filed + notFiled + noDetails + failed + setAside + waiting; }
  // Lines done with before the first lookup: no measure of the lookups' pace.
  int Preset() const { return setAside + waiting + copied; }
};

// "12/40 done, 5 filed, 3 not filed, 1 failed, 2.4/s, 12 s left". Rate and time left are
// left out until one lookup has ended.
QString ProgressText(const RunTally& tally, std::chrono::milliseconds elapsed);

// The terminal's width when it cannot be read.
inline constexpr int kDefaultColumns = 80;

// The progress line as drawn on a terminal `columns` wide (0 or less: kDefaultColumns): the
// site's notice first when there is one, then the counts. It takes at most `columns` - 1
// columns, so that drawing it never wraps, even on a terminal that wraps at the last column:
// a wrapped line is a row that the next redraw leaves behind. What does not fit goes, least
// useful first: the rate, the not filed and filed counts, the time left, the failed count,
// the done count; a notice too long on its own keeps its end, which says how long. While the
// site holds the run up (a wait, an outage, a block) there is no time left: the rate it would
// come from falls with every second of the wait.
QString ProgressLine(const RunTally& tally, std::chrono::milliseconds elapsed,
                     const SiteNotice& notice, int columns);

// What the site does to the run, for the progress line: "the site asked to wait: going on in
// 118 s", "the site is not answering: next try in 8 s", "the site seems to be blocking: next
// try in 30 s"; empty for none.
QString NoticeText(const SiteNotice& notice);

// "40 lines in 16.7 s: 30 filed, 6 not filed, 1 no details, 3 failed", with the lines set
// aside, those never looked up, the answers copied from an earlier output and the lookups
// answered by a site other than the first (FallbackText) added when there are any.
QString SummaryText(const RunTally& tally, std::chrono::milliseconds elapsed, bool stopped,
                    const QList<FallbackAnswers>& fallbacks = {});

// "12 lookups answered by site b (site a: connection refused)", a phrase for each site in the
// order they are asked, joined by ", "; empty when the first site answered every lookup.
QString FallbackText(const QList<FallbackAnswers>& fallbacks);

// "42 s", "3 min 05 s", "1 h 02 min".
QString DurationText(std::chrono::seconds span);

}  // namespace corvand
