// A run's exchanges with one site, as its kind says to make them: the first request, when the
// site wants one, before the first lookup and again when what it handed out expires or the
// site refuses it once (401, 403); the cookies the site sets, kept for the run; and each reply
// read by the site's kind where it comes in, so the fetch policy judges what the site said. A
// first request that fails is the lookup's failure, as the site's reply to it was: the policy
// judges it as any other. Thread-safe: every worker of the run shares the site's session.
#pragma once

#include "run/policy_clock.h"
#include "sites/lookup_site.h"
#include "wire/cookie_jar.h"
#include "wire/page_fetch.h"

#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvand {

class SiteSession {
 public:
  using Fetch = std::function<FetchedPage(const LookupRequest&, const FetchLimits&)>;

  SiteSession(const LookupSite& site, Fetch fetch, FetchLimits limits,
              std::shared_ptr<PolicyClock> clock);

  // One lookup's exchange: the first request if one is due, the lookup's request, and its reply
  // read. A 2xx reply comes back with its `answer`; one the kind read as the site's words for
  // "too many requests" as a 429, one that does not fit the description as a failure naming
  // the key.
  FetchedPage Exchange(const QString& domain);

  // The first requests sent so far.
  int FirstRequests() const;

 private:
  struct Opened {
    bool ok = false;
    QString token;
    quint64 generation = 0;
    FetchedPage failure;
  };
  // The session in force, opened first when there is none, it expired, or it is `stale`.
  Opened Session(std::optional<quint64> stale);
  FetchedPage Send(LookupRequest request) const;
  FetchedPage Read(FetchedPage page) const;

  const LookupSite& site_;
  const Fetch fetch_;
  const FetchLimits limits_;
  const std::shared_ptr<PolicyClock> clock_;
  const std::optional<LookupRequest> first_;
  const std::shared_ptr<CookieJar> jar_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool opening_ = false;
  std::optional<QString> token_;  // the session in force, if any
  PolicyTime openedAt_{};
  quint64 generation_ = 0;
  int firstRequests_ = 0;
};

}  // namespace corvand
