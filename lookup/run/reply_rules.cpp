/*
 * Turns one fetched page into a SiteReply and decides whether a failed fetch may be tried again.
 * It also works out the jittered wait before a retry and the wait that a 429 or Retry-After 503
 * asks for. AskedWait relies on ClassifyReply for its choice, and RetryWait caps its doubling
 * ceiling at kLongestRetry.
 */
#include "run/reply_rules.h"

#include <algorithm>
#include <cmath>

namespace corvand {

using std::chrono::milliseconds;

namespace {

constexpr milliseconds kLongestRetry{60'000};

}  // namespace

SiteReply ClassifyReply(const FetchedPage& page) {
  if (page.ok) return SiteReply::Answer;
  if (NoReplyCame(page)) return SiteReply::Absent;
  const long status = page.httpStatus;
  // Reached only once NoReplyCame has said a reply did come. A status of 0 then means no status
  // line was read, so the failure is laid on this side as Local.
  if (status == 0) return SiteReply::Local;
  if (status == 429) return SiteReply::SlowDown;
  if (status == 503) return page.retryAfter ? SiteReply::Pause : SiteReply::Gateway;
  if (status == 502 || status == 504) return SiteReply::Gateway;
  return SiteReply::Error;
}

bool MayPassAgain(const FetchedPage& page) {
  switch (page.failureKind) {
    case FetchFailureKind::TimedOut:
    case FetchFailureKind::Refused:
    case FetchFailureKind::Reset:
    case FetchFailureKind::NoReply:
    case FetchFailureKind::CutShort:
      return true;
    case FetchFailureKind::HttpStatus:
      switch (page.httpStatus) {
        case 408:
        case 429:
        case 500:
        case 502:
        case 503:
        case 504:
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

milliseconds RetryWait(milliseconds base, int retry, double random01) {
  // The shift is clamped to 0..20, so the product cannot overflow. For example, base 500 ms and
  // retry 3 give a ceiling of 4000 ms, and a draw of 0.25 gives 1000 ms. At retry 7 the ceiling
  // would be 64000 ms, which the cap holds to 60000.
  const milliseconds ceiling =
      std::min<milliseconds>(kLongestRetry, base * (qint64{1} << std::clamp(retry, 0, 20)));
  return milliseconds(std::llround(static_cast<double>(ceiling.count()) * random01));
}

std::optional<milliseconds> AskedWait(const FetchedPage& page, milliseconds base) {
  const SiteReply reply = ClassifyReply(page);
  if (reply != SiteReply::SlowDown && reply != SiteReply::Pause) return std::nullopt;
  // Bounded before the change of unit: a site may ask for any number of seconds.
  const milliseconds asked =
      page.retryAfter ? milliseconds(std::min(*page.retryAfter, std::chrono::seconds(1LL << 32)))
                      : milliseconds(0);
  return std::max(asked, base);
}

}  // namespace corvand
