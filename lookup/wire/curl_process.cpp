#include "wire/curl_process.h"

#include <mutex>

namespace corvand {

// curl_global_init is not safe to race with itself or with a first curl_easy_init elsewhere;
// a function-local static runs it exactly once, whichever worker gets here first.
bool CurlReady() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// Made once and never freed: a worker abandoned at exit may still be using it.
CURLSH* DnsShare() {
  if (!CurlReady()) return nullptr;
  struct Share {
    CURLSH* handle = curl_share_init();
    std::mutex locks[CURL_LOCK_DATA_LAST];
  };
  static Share* const share = [] {
    auto* made = new Share;
    const auto lock = [](CURL*, curl_lock_data data, curl_lock_access, void* user) {
      static_cast<Share*>(user)->locks[data].lock();
    };
    const auto unlock = [](CURL*, curl_lock_data data, void* user) {
      static_cast<Share*>(user)->locks[data].unlock();
    };
    if (made->handle &&
        (curl_share_setopt(made->handle, CURLSHOPT_USERDATA, made) != CURLSHE_OK ||
         curl_share_setopt(made->handle, CURLSHOPT_LOCKFUNC,
                           static_cast<curl_lock_function>(lock)) != CURLSHE_OK ||
         curl_share_setopt(made->handle, CURLSHOPT_UNLOCKFUNC,
                           static_cast<curl_unlock_function>(unlock)) != CURLSHE_OK ||
         curl_share_setopt(made->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK)) {
      curl_share_cleanup(made->handle);
      made->handle = nullptr;
    }
    return made;
  }();
  return share->handle;
}

}  // namespace corvand
