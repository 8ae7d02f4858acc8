// A lookup site on 127.0.0.1 that pushes back the ways a real one does, for the fetch policy's
// tests through the command line and the window: it serves result pages in the site's format
// and, on cue, answers 429 (or 503) with a Retry-After, stops listening and listens again on
// the same port, serves block pages (status 200, no details section) from a set request on, or
// answers some names with a status (500 for good, 429 with Retry-After: 0 every time, one 500
// on a name's second request) while it serves the rest.
//
//   PushbackSite site;
//   site.File(u"a.example", u"京ICP备1号");   // others are not filed, or have no details
//   site.RateLimit(1, "120");                 // the next request gets 429, Retry-After: 120
//   site.GoDownAfter(3);                      // refuses connections after its third request
//   site.AnswerStatus({.pattern = u"bad*"_s, .status = 500});
//   ... site.ComeBack(); ...
//
// Every member function is thread-safe.
#pragma once

#include "loopback_site.h"
#include "pushback.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace corvand::test {

class PushbackSite {
 public:
  PushbackSite();
  ~PushbackSite();
  PushbackSite(const PushbackSite&) = delete;
  PushbackSite& operator=(const PushbackSite&) = delete;

  QString BaseUrl() const { return site_->BaseUrl(); }
  quint16 Port() const { return site_->Port(); }

  // A domain with a number is filed under it, one with an empty number is not filed; any
  // other domain gets the page without a details section.
  void File(const QString& domain, const QString& number);
  // Every domain not named above is filed under its own name.
  void FileEveryDomain();
  // The next `count` requests get `status` with this Retry-After value ("120", or a date).
  void RateLimit(int count, const QByteArray& retryAfter, int status = 429);
  // Names matching the rule's pattern get its status instead of their page, with an empty body
  // (see standin::StatusRule). Rules are tried in the order they were given; a rate limit
  // above comes first, block pages after.
  void AnswerStatus(standin::StatusRule rule);
  // From request `number` on (counted from 1), every page is a block page, until Unblock.
  void BlockFrom(int number);
  void Unblock();
  // Right after answering request `number`, the site stops listening.
  void GoDownAfter(int number);
  void GoDown() { site_->GoDown(); }
  void ComeBack() { site_->ComeBack(); }
  bool IsDown() const { return site_->IsDown(); }

  int Requests() const;
  // The domains asked for, in the order the requests came.
  QStringList Domains() const;

  // The pages, also for tests that script a LoopbackSite themselves.
  static QByteArray FiledPage(const QString& number);
  static QByteArray NotFiledPage();
  static QByteArray BlockPage();

 private:
  CannedReply Answer(const QByteArray& request);

  mutable QMutex mutex_;
  QHash<QString, QString> filed_;  // domain -> number; empty: not filed
  bool everyDomainFiled_ = false;
  int rateLimited_ = 0;
  QByteArray retryAfter_;
  int rateStatus_ = 429;
  standin::NameRules statusRules_;
  std::optional<int> blockFrom_;
  std::optional<int> downAfter_;
  QStringList domains_;
  std::unique_ptr<LoopbackSite> site_;  // last: its threads call Answer until it is gone
};

}  // namespace corvand::test
