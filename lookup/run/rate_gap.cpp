#include "run/rate_gap.h"

#include <algorithm>
#include <cmath>

namespace corvand {

namespace {

// Chosen against nginx's limit_req at 10 requests a second with Retry-After: 2, 300 lookups
// at 1 and 8 workers (corvand-bench-rate-limit): each refusal costs the whole run the site's
// Retry-After, so what the constants buy is as few refusals as a run can have, two (the first
// at no gap, the second once the gap has eased below the site's), and then a pace that
// holds. With 1/32, 1.1 and 1/4096 a third refusal came before the 300th lookup, and the run
// took 1.35 times what the site's rate allows.
//
// Per answer the gap eases by 1/24 towards where it settles: after the first refusal (200 ms
// from none) it reaches a site that allows 10 a second in some 16 answers, and after a later
// one it is back from its half again in some 30; 1/32 spent half a second more on the two.
constexpr double kEase = 1.0 / 24;
// The floor is the gap as it stands when the refusal comes back, and by then an answer or two
// have eased it below the gap the refused request went with: up to two steps, 8%, below the
// site's pace, and the site's clock reads a millisecond either way. 15% above the floor the
// pace settles at least 5% slower than the site's.
constexpr double kAboveFloor = 1.15;
// Per answer the floor sinks by 1/16384: those 5% are gone after some 900 answers, so the
// pace meets the site's limit again and is refused at most about once in 900 answers, and a
// site that raised its limit is found within a tenth in some 1,700. With 1/4096 the margin
// went in 200 to 400 answers: a refusal, and its Retry-After, every few hundred.
constexpr double kSink = 1.0 / 16384;

}  // namespace

void RateGap::Refused(quint64 sent, quint64 sentSoFar) {
  if (sent <= grownAfter_) return;
  grownAfter_ = sentSoFar;
  floorMs_ = std::max(floorMs_, gapMs_);
  const double grown = gapMs_ < 1.0 ? static_cast<double>(kFirstGap.count()) : gapMs_ * 1.5;
  gapMs_ = std::min(grown, static_cast<double>(kLongestGap.count()));
}

void RateGap::Answered() {
  if (gapMs_ <= 0) return;
  floorMs_ *= 1.0 - kSink;
  const double settle = floorMs_ * kAboveFloor;
  gapMs_ = std::max(settle, gapMs_ - (gapMs_ - settle) * kEase);
  // With no floor (the first refusal's gap was already enough) the gap eases towards none.
  if (gapMs_ < 1.0) gapMs_ = 0;
}

std::chrono::milliseconds RateGap::Gap() const {
  return std::chrono::milliseconds(std::llround(gapMs_));
}

}  // namespace corvand
