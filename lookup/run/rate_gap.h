// The pace a site's refusals (429) ask for, as plain data: the least gap between the starts of
// two requests at the site, grown on a refusal and eased off slowly while answers come, as
// well-behaved crawlers do. Pure: the policy feeds it what happened and reads the gap.
//
// A site's limit is a rate it does not say. A refusal shows the gap in use was too short: the
// gap goes to half again what it was (or kFirstGap from none), and that too-short gap is
// remembered as a floor. While answers come the gap eases towards just above the floor, and
// the floor itself sinks very slowly, so the run finds the site's pace again if it was raised,
// at the cost of a refusal about once in a thousand answers rather than every few dozen: each
// refusal also costs the site's Retry-After, which is far dearer than a slightly long gap.
#pragma once

#include <QtGlobal>
#include <chrono>

namespace corvand {

class RateGap {
 public:
  // The gap a first refusal sets when there was none.
  static constexpr std::chrono::milliseconds kFirstGap{200};
  // The longest gap the site's refusals can make.
  static constexpr std::chrono::milliseconds kLongestGap{60'000};

  // Request number `sent` was refused; `sentSoFar` requests had been started by then.
  // Requests that were already under way when the gap last grew are refused for the same
  // reason and do not grow it again.
  void Refused(quint64 sent, quint64 sentSoFar);
  // A reply that was not a refusal.
  void Answered();

  std::chrono::milliseconds Gap() const;
  // The site has asked for a slower pace in this run, and the gap still holds it.
  bool Raised() const { return gapMs_ >= 1.0; }

 private:
  double gapMs_ = 0;
  double floorMs_ = 0;      // the longest gap known to be too short, sinking slowly
  quint64 grownAfter_ = 0;  // requests started when the gap last grew
};

}  // namespace corvand
