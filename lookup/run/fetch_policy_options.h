// How politely and how persistently a run asks the lookup site: the fetch policy's settings,
// one struct for the window's settings file and the command line's options alike. The
// defaults keep a run against a site that answers exactly as it was before the policy.
#pragma once

#include <QString>
#include <chrono>

namespace corvand {

struct FetchPolicyOptions {
  // Least time between the starts of two requests, across every worker of the run. With
  // jitter each gap is drawn from [0.5, 1.5] times it, so requests do not come like a clock.
  std::chrono::milliseconds delay{0};
  bool jitter = true;
  // Further tries of a lookup that failed in a way another try may mend (a time-out, a refused
  // or reset connection, a reply cut short, 408, 429, 500, 502, 503, 504). The wait before
  // retry k is drawn from [0, min(60 s, retryBase * 2^k)].
  int retries = 0;
  std::chrono::milliseconds retryBase{1000};
  // The longest Retry-After the run waits for; a site that asks for more fails the lookup.
  std::chrono::seconds maxWait{300};
  // How long the site may go without answering before the run ends with the rest not looked
  // up. A site that never answered at all ends the run as soon as the breaker opens.
  std::chrono::seconds giveUpAfter{600};
  // A domain known to be filed at the site, looked up first and again whenever many lookups
  // in a row come back without a filing; empty: none.
  QString controlDomain;
};

// The breaker's rules, fixed: no setting changes them.
inline constexpr int kBreakerLookups = 5;  // lookups in a row that got no reply, 429 or 5xx
inline constexpr std::chrono::milliseconds kFirstProbeWait{2000};
inline constexpr std::chrono::milliseconds kLongestProbeWait{60'000};
inline constexpr std::chrono::milliseconds kLongestRetryWait{60'000};
// Answers in a row without a filing number before the control domain is asked again.
inline constexpr int kControlCheckAfter = 10;
// Without a control domain: answers in a row without a filing number, after a filed one,
// before the run warns that the site may be blocking.
inline constexpr int kBlockWarningAfter = 20;
// Answers in a row without the details section, at a site whose earlier pages had it, before
// the site counts as having changed its page.
inline constexpr int kChangedPageAfter = 20;

}  // namespace corvand
