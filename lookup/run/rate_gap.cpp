#include "run/rate_gap.h"

#include <algorithm>
#include <cmath>

namespace corvand {

namespace {

// Above the floor by a tenth: the pace settles just slower than the one that was refused.
constexpr double kAboveFloor = 1.1;
// Per answer: the gap eases by 1/32 towards its settling point, the floor sinks by 1/4096
// (about a tenth in 400 answers).
constexpr double kEase = 1.0 / 32;
constexpr double kSink = 1.0 / 4096;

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
