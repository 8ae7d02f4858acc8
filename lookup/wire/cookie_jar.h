// The cookies one site set during a run, kept by libcurl's cookie engine and shared by every
// request the run's workers send there. Thread-safe.
#pragma once

#include <memory>

namespace corvand {

class CookieJar {
 public:
  CookieJar();
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  // libcurl's share handle (a CURLSH*), for CURLOPT_SHARE; null when libcurl could not make
  // one, and then no cookie is kept.
  void* Share() const;
  // Forgets every cookie: a session that the site no longer takes starts afresh.
  void Clear();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvand
