#include "wire/cookie_jar.h"

#include "wire/curl_process.h"

#include <curl/curl.h>

#include <array>
#include <mutex>

namespace corvand {

struct CookieJar::State {
  CURLSH* share = nullptr;
  // One lock for each kind of data libcurl may share; only cookies are, but libcurl locks the
  // share itself (CURL_LOCK_DATA_SHARE) too.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<State*>(self)->locks.at(static_cast<size_t>(data)).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<State*>(self)->locks.at(static_cast<size_t>(data)).unlock();
  }
};

CookieJar::CookieJar() : state_(std::make_unique<State>()) {
  if (!CurlReady()) return;
  CURLSH* share = curl_share_init();
  if (share == nullptr) return;
  const bool made = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &State::Lock) == CURLSHE_OK &&
                    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &State::Unlock) == CURLSHE_OK &&
                    curl_share_setopt(share, CURLSHOPT_USERDATA, state_.get()) == CURLSHE_OK &&
                    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) == CURLSHE_OK;
  if (!made) {
    curl_share_cleanup(share);
    return;
  }
  state_->share = share;
}

CookieJar::~CookieJar() {
  if (state_->share) curl_share_cleanup(state_->share);
}

void* CookieJar::Share() const {
  return state_->share;
}

void CookieJar::Clear() {
  if (!state_->share) return;
  // The engine's "ALL" command goes through a handle that uses the share.
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return;
  if (curl_easy_setopt(easy, CURLOPT_SHARE, state_->share) == CURLE_OK) {
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
    curl_easy_setopt(easy, CURLOPT_SHARE, nullptr);
  }
  curl_easy_cleanup(easy);
}

}  // namespace corvand
