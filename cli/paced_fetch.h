// Keeps requests to the lookup site apart, for polite use of someone else's server.
#pragma once

#include "Unit2.h"

#include <chrono>

namespace corvand {

using FetchFunction = decltype(LookupSettings::fetch);

// A fetch that starts no request sooner than `interval` after the previous one started,
// whichever worker (or retry) makes it. The first request goes out at once. With a zero
// interval `inner` is returned as it is.
FetchFunction PacedFetch(FetchFunction inner, std::chrono::milliseconds interval);

}  // namespace corvand
