#include "wire/curl_process.h"

namespace corvand {

// curl_global_init is not safe to race with itself or with a first curl_easy_init elsewhere;
// a function-local static runs it exactly once, whichever worker gets here first.
bool CurlReady() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace corvand
