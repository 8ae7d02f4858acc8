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
// Different names in a row that found the site not there (no reply, a gateway's 502, 503 or
// 504), with no reply of the site between them.
inline constexpr int kBreakerLookups = 5;
inline constexpr std::chrono::milliseconds kFirstProbeWait{2000};
inline constexpr std::chrono::milliseconds kLongestProbeWait{60'000};
inline constexpr std::chrono::milliseconds kLongestRetryWait{60'000};
// Pages in a row without the details section before the run checks the site: it asks again,
// at the same site, the control domain or a name that came back filed earlier in the run.
inline constexpr int kControlCheckAfter = 10;
// Pages in a row without the details section, before any filed answer (so nothing can vouch
// for the site), before the run warns that the site may be blocking.
inline constexpr int kBlockWarningAfter = 20;
// The streak a site whose page changed lost its details section over: the check's streak.
inline constexpr int kChangedPageAfter = kControlCheckAfter;

}  // namespace corvand
