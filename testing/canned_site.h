// A lookup site in memory, for LookupSettings::fetch: a canned page per domain, optionally
// held back until the test lets it go (a lookup "under way"), with every fetch counted.
#pragma once

#include "run/Unit2.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace corvand::test {

inline constexpr char kCannedBaseUrlPath[] = "/search/";

// A page in the site's format, UTF-8 labelled. An empty anchor text still makes a link.
inline FetchedPage FiledPage(const QString& anchorText) {
  FetchedPage page;
  page.ok = true;
  page.httpStatus = 200;
  page.contentType = QByteArrayLiteral("text/html; charset=utf-8");
  page.body = QStringLiteral(
                  "<html><body><table><tr><td><b>详细信息</b></td>"
                  "<td><a href=\"/icp/1.html\" target=\"_blank\">%1</a></td></tr></table>"
                  "</body></html>")
                  .arg(anchorText)
                  .toUtf8();
  return page;
}

inline FetchedPage NotFiledPage() {
  FetchedPage page = FiledPage(QString());
  page.body = QStringLiteral(
                  "<html><body><table><tr><td><b>详细信息</b></td><td>-</td></tr>"
                  "</table></body></html>")
                  .toUtf8();
  return page;
}

inline FetchedPage NoDetailsPage() {
  FetchedPage page = FiledPage(QString());
  page.body = QByteArrayLiteral("<html><body>nothing here</body></html>");
  return page;
}

// A failed fetch: with a status code the site's error reply, else what `kind` says.
inline FetchedPage FailedPage(long status, const QString& reason,
                              FetchFailureKind kind = FetchFailureKind::None) {
  FetchedPage page;
  page.httpStatus = status;
  page.failureReason = reason;
  page.failureKind =
      status != 0 && kind == FetchFailureKind::None ? FetchFailureKind::HttpStatus : kind;
  return page;
}

class CannedSite : public std::enable_shared_from_this<CannedSite> {
 public:
  static std::shared_ptr<CannedSite> Make() { return std::make_shared<CannedSite>(); }

  // What the domain's lookup gets; a domain with nothing served gets a 404.
  void Serve(const QString& domain, FetchedPage page) {
    std::lock_guard lock(mutex_);
    pages_.insert(domain, std::move(page));
  }
  // Fetches of the domain wait until Release (or ReleaseAll).
  void Hold(const QString& domain) {
    std::lock_guard lock(mutex_);
    held_.insert(domain);
  }
  void Release(const QString& domain) {
    std::lock_guard lock(mutex_);
    held_.remove(domain);
    changed_.notify_all();
  }
  // Every fetch takes at least this long, so lookups overlap as they would on a network.
  void Delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
  }
  void ReleaseAll() {
    std::lock_guard lock(mutex_);
    held_.clear();
    changed_.notify_all();
  }

  int Started(const QString& domain) const {
    std::lock_guard lock(mutex_);
    return started_.value(domain);
  }
  int Finished(const QString& domain) const {
    std::lock_guard lock(mutex_);
    return finished_.value(domain);
  }
  int TotalStarted() const {
    std::lock_guard lock(mutex_);
    int total = 0;
    for (int n : started_) total += n;
    return total;
  }
  // Fetches under way right now, held ones included.
  int InFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_;
  }
  int MostInFlight() const {
    std::lock_guard lock(mutex_);
    return mostInFlight_;
  }

  // The fetch to put into LookupSettings; it keeps the site alive.
  std::function<FetchedPage(const LookupRequest&, const FetchLimits&)> Fetch() {
    auto self = shared_from_this();
    return
        [self](const LookupRequest& request, const FetchLimits&) { return self->Answer(request); };
  }

  LookupSettings Settings() {
    LookupSettings settings;
    settings.site.endpoint.scheme = QByteArrayLiteral("http");
    settings.site.endpoint.host = QByteArrayLiteral("lookup.test");
    settings.site.endpoint.path = QString::fromLatin1(kCannedBaseUrlPath);
    settings.fetch = Fetch();
    return settings;
  }

 private:
  FetchedPage Answer(const LookupRequest& request) {
    const QString domain = QString::fromLatin1(request.target.mid(qstrlen(kCannedBaseUrlPath)));
    std::unique_lock lock(mutex_);
    ++started_[domain];
    ++inFlight_;
    mostInFlight_ = std::max(mostInFlight_, inFlight_);
    // Bounded, so a test that forgets to release ends instead of hanging.
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return !held_.contains(domain); });
    if (delay_.count() > 0) {
      const auto delay = delay_;
      lock.unlock();
      std::this_thread::sleep_for(delay);
      lock.lock();
    }
    --inFlight_;
    ++finished_[domain];
    return pages_.value(domain, FailedPage(404, QStringLiteral("HTTP 404")));
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  QHash<QString, FetchedPage> pages_;
  QSet<QString> held_;
  QHash<QString, int> started_;
  QHash<QString, int> finished_;
  std::chrono::milliseconds delay_{0};
  int inFlight_ = 0;
  int mostInFlight_ = 0;
};

}  // namespace corvand::test
