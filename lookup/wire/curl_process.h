// What every libcurl exchange of the process shares: the library's one-time set-up, nothing
// more. Connections and name lookups are never shared: each lookup resolves the site afresh.
#pragma once

#include <curl/curl.h>

namespace corvand {

// Whether libcurl is set up; the first call sets it up, whichever thread makes it.
bool CurlReady();

}  // namespace corvand
