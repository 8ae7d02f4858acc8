/*
 * Runs lookups against one site that may need a session: a first request whose reply yields a
 * token, which each later request carries. The token is shared by all threads under `mutex_`. Only
 * one thread sends the first request at a time while the others wait on `changed_`. A token is
 * reused until its lifetime passes or a caller reports its generation as refused. Exchange renews
 * the token once on a 401 or 403, and Read turns the page into the site's reply.
 */
#include "run/site_session.h"

#include "wire/fetch_failure.h"

using namespace Qt::StringLiterals;

namespace corvand {

SiteSession::SiteSession(const LookupSite& site, Fetch fetch, FetchLimits limits,
                         std::shared_ptr<PolicyClock> clock)
    : site_(site),
      fetch_(std::move(fetch)),
      limits_(limits),
      clock_(std::move(clock)),
      first_(site.Kind().FirstRequest(site.endpoint)),
      jar_(site.Kind().KeepsCookies() ? std::make_shared<CookieJar>() : nullptr) {}

int SiteSession::FirstRequests() const {
  const std::lock_guard lock(mutex_);
  return firstRequests_;
}

FetchedPage SiteSession::Send(LookupRequest request) const {
  // Every request, first ones included, shares one jar, so cookies set by the first reply travel
  // with later lookups.
  request.cookies = jar_;
  return fetch_(request, limits_);
}

SiteSession::Opened SiteSession::Session(std::optional<quint64> stale) {
  const SiteKind& kind = site_.Kind();
  std::unique_lock lock(mutex_);
  for (;;) {
    if (opening_) {
      // One first request at a time: the others wait for its outcome, which a fetch's own
      // limits bound.
      changed_.wait(lock);
      continue;
    }
    const std::optional<std::chrono::seconds> lifetime = kind.SessionLifetime();
    const bool expired = lifetime && clock_->Now() - openedAt_ >= *lifetime;
    // Example: generation_ 3 with stale 3 reopens, but stale 2 means another thread already
    // renewed, so token 3 is reused without another first request.
    if (token_ && !expired && generation_ != stale) return {true, *token_, generation_, {}};
    break;
  }
  // The flag is set and the token cleared under the lock, then the fetch runs unlocked; waiters
  // loop back once notified.
  opening_ = true;
  token_.reset();
  ++firstRequests_;
  lock.unlock();

  // A session the site no longer takes starts afresh, its cookies and all.
  if (jar_ && stale) jar_->Clear();
  Opened opened;
  FetchedPage page = Send(*first_);
  if (page.ok) {
    const FirstReading read = kind.ReadFirst(page, site_.charset);
    if (read.ok) {
      opened.ok = true;
      opened.token = read.token;
    } else {
      // A page that came but holds no usable token becomes a Malformed failure.
      page.ok = false;
      page.body.clear();
      page.failureKind = FetchFailureKind::Malformed;
      page.failureReason = read.reason;
    }
  } else {
    page.failureReason = u"first request: "_s + page.failureReason;
  }

  lock.lock();
  opening_ = false;
  if (opened.ok) {
    token_ = opened.token;
    openedAt_ = clock_->Now();
    opened.generation = ++generation_;
  } else {
    opened.failure = std::move(page);
  }
  // Waiters wake on failure too; with token_ empty, the next one sends its own first request.
  changed_.notify_all();
  return opened;
}

FetchedPage SiteSession::Exchange(const QString& domain) {
  const SiteKind& kind = site_.Kind();
  if (!first_) return Read(Send(kind.Request(site_.endpoint, domain, {})));
  Opened session = Session(std::nullopt);
  if (!session.ok) return std::move(session.failure);
  FetchedPage page = Send(kind.Request(site_.endpoint, domain, session.token));
  // Refused once: what the first request handed out no longer serves; once more with a new one.
  if (!page.ok && (page.httpStatus == 401 || page.httpStatus == 403)) {
    // Passing the refused generation lets concurrent refusals share one renewal.
    session = Session(session.generation);
    if (!session.ok) return std::move(session.failure);
    page = Send(kind.Request(site_.endpoint, domain, session.token));
  }
  return Read(std::move(page));
}

FetchedPage SiteSession::Read(FetchedPage page) const {
  return ReadReply(std::move(page), site_.Kind(), site_.charset);
}

}  // namespace corvand
