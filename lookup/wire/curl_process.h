// What every libcurl exchange of the process shares: the library's one-time set-up and the
// DNS cache. Connections are never shared.
#pragma once

#include <curl/curl.h>

namespace corvand {

// Whether libcurl is set up; the first call sets it up, whichever thread makes it.
bool CurlReady();

// A share handle holding the process's DNS cache, so a lookup does not resolve the site's
// name again; nullptr when libcurl could not make one (lookups then resolve on their own).
CURLSH* DnsShare();

}  // namespace corvand
