// What one reply of the lookup site tells the fetch policy, as pure functions over the fetched
// page: whether the site is there at all, whether it asks to be asked more slowly, whether
// another try may mend it, and how long to wait before that try.
#pragma once

#include "wire/page_fetch.h"

#include <chrono>
#include <optional>

namespace corvand {

enum class SiteReply {
  Answer,    // a 2xx page came: the extraction judges it
  Absent,    // no HTTP reply at all: refused, timed out, reset, cut, a TLS failure
  Gateway,   // 502, 503 without Retry-After, 504: a gateway says the site behind it is not there
  SlowDown,  // 429: the site asks for a slower pace
  Pause,     // 503 with Retry-After: the site asks to be left alone for a while
  Error,     // any other HTTP status: the site is there and refuses this one request
  Local,     // a proxy that failed, this machine, a reply that could not be read: nothing
};

SiteReply ClassifyReply(const FetchedPage& page);

// Whether the reply counts toward the breaker: only a site that is not there opens it.
inline bool SiteMissing(SiteReply reply) {
  return reply == SiteReply::Absent || reply == SiteReply::Gateway;
}
// Whether a status line came, whatever it said: the site (or its gateway) is on the wire.
inline bool StatusCame(SiteReply reply) {
  return reply != SiteReply::Absent && reply != SiteReply::Local;
}

// Only what another try may mend: never another 4xx, a page that came, or a reply over the cap.
bool MayPassAgain(const FetchedPage& page);

// The wait before retry `retry` (from 1), full jitter: drawn with `random01` from
// [0, min(60 s, base * 2^retry)], so workers that failed together do not come back together.
std::chrono::milliseconds RetryWait(std::chrono::milliseconds base, int retry, double random01);

// How long a SlowDown or Pause reply asks the run to wait: its Retry-After, never less than
// `base` (a Retry-After of 0, or none at all, would have the next request go at once and be
// refused again); nullopt for any other reply.
std::optional<std::chrono::milliseconds> AskedWait(const FetchedPage& page,
                                                   std::chrono::milliseconds base);

// A lookup the site asked to wait more often than this fails: a name that is always refused
// must not hold its worker for ever.
inline constexpr int kMostWaitsPerLookup = 5;

}  // namespace corvand
