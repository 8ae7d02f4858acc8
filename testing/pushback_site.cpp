/*
 * Serves a lookup site through a LoopbackSite whose threads call Answer for each request. The
 * test's setters store cues under mutex_. Answer records the domain, numbers the request from 1,
 * and picks the reply by a fixed priority: rate limit, status rule, blocking from a number, the
 * filed table, filing of every domain, and otherwise a block page. A scheduled GoDownAfter takes
 * effect only after the lock is released.
 */
#include "pushback_site.h"

#include <QMutexLocker>

namespace corvand::test {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr char kSearchPath[] = "/search/";

QString DomainOf(const QByteArray& request) {
  // The second space-separated field of the request line is the target. "GET /search/a.example
  // HTTP/1.1" gives "a.example", and a target without "/search/" gives an empty domain.
  const QByteArray target = request.split(' ').value(1);
  const qsizetype path = target.indexOf(kSearchPath);
  if (path < 0) return {};
  return QString::fromLatin1(target.mid(path + qstrlen(kSearchPath)));
}

CannedReply Page(const QByteArray& body) {
  return SiteStep::Reply(LoopbackSite::OkReply(body));
}

QByteArray ReasonPhrase(int status) {
  switch (status) {
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      // Any status not listed gets the phrase "Refused".
      return "Refused";
  }
}

CannedReply StatusReply(int status, const std::optional<QByteArray>& retryAfter) {
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonPhrase(status) + "\r\n";
  if (retryAfter) head += "Retry-After: " + *retryAfter + "\r\n";
  // Content-Length is always 0, so the reply has no body.
  return SiteStep::Reply(head + "Content-Length: 0\r\n\r\n");
}

}  // namespace

PushbackSite::PushbackSite()
    : site_(std::make_unique<LoopbackSite>(
          [this](const QByteArray& request) { return Answer(request); })) {}

PushbackSite::~PushbackSite() {
  // Its threads answer through this object: they stop before anything here goes.
  site_.reset();
}

void PushbackSite::File(const QString& domain, const QString& number) {
  const QMutexLocker lock(&mutex_);
  // A second call for the same domain replaces its number.
  filed_.insert(domain, number);
}

void PushbackSite::FileEveryDomain() {
  const QMutexLocker lock(&mutex_);
  everyDomainFiled_ = true;
}

void PushbackSite::RateLimit(int count, const QByteArray& retryAfter, int status) {
  const QMutexLocker lock(&mutex_);
  // This replaces any count still left rather than adding to it.
  rateLimited_ = count;
  retryAfter_ = retryAfter;
  rateStatus_ = status;
}

void PushbackSite::AnswerStatus(standin::StatusRule rule) {
  const QMutexLocker lock(&mutex_);
  statusRules_.Add(std::move(rule));
}

void PushbackSite::BlockFrom(int number) {
  const QMutexLocker lock(&mutex_);
  blockFrom_ = number;
}

void PushbackSite::Unblock() {
  const QMutexLocker lock(&mutex_);
  blockFrom_.reset();
}

void PushbackSite::GoDownAfter(int number) {
  const QMutexLocker lock(&mutex_);
  downAfter_ = number;
}

int PushbackSite::Requests() const {
  const QMutexLocker lock(&mutex_);
  return static_cast<int>(domains_.size());
}

QStringList PushbackSite::Domains() const {
  const QMutexLocker lock(&mutex_);
  return domains_;
}

QByteArray PushbackSite::FiledPage(const QString& number) {
  return (u"<html><head><meta charset=\"utf-8\"></head><body><table>"
          "<tr><td><b>详细信息</b></td></tr>"
          "<tr><td><a href=\"/icp/1.html\" target=\"_blank\">"_s +
          number + u"</a></td></tr></table></body></html>"_s)
      .toUtf8();
}

QByteArray PushbackSite::NotFiledPage() {
  return u"<html><head><meta charset=\"utf-8\"></head><body><table>"
         "<tr><td><b>详细信息</b></td></tr><tr><td>-</td></tr></table></body></html>"_s.toUtf8();
}

QByteArray PushbackSite::BlockPage() {
  return u"<html><head><meta charset=\"utf-8\"></head><body>访问过于频繁，请完成验证</body></html>"_s
      .toUtf8();
}

CannedReply PushbackSite::Answer(const QByteArray& request) {
  const QString domain = DomainOf(request);
  CannedReply reply;
  bool goDown = false;
  {
    const QMutexLocker lock(&mutex_);
    domains_.append(domain);
    // domains_ grows by one per request, so the first request is number 1 and Requests equals the
    // last number given.
    const int number = static_cast<int>(domains_.size());
    goDown = downAfter_ && number == *downAfter_;
    // Counted whatever answers the request, as the stand-in site counts it.
    const std::optional<standin::NameRules::Refusal> refusal = statusRules_.Next(domain);
    if (rateLimited_ > 0) {
      --rateLimited_;
      // The reason phrase is "Slow Down" whatever rateStatus_ is.
      reply = SiteStep::Reply("HTTP/1.1 " + QByteArray::number(rateStatus_) +
                              " Slow Down\r\nRetry-After: " + retryAfter_ +
                              "\r\nContent-Length: 0\r\n\r\n");
    } else if (refusal) {
      reply = StatusReply(refusal->status, refusal->retryAfter);
    } else if (blockFrom_ && number >= *blockFrom_) {
      // Blocking is checked before the filed table, so a filed domain also gets a block page from
      // that request on.
      reply = Page(BlockPage());
    } else if (const auto found = filed_.constFind(domain); found != filed_.cend()) {
      // An empty number gives the not-filed page.
      reply = Page(found->isEmpty() ? NotFiledPage() : FiledPage(*found));
    } else if (everyDomainFiled_) {
      reply = Page(FiledPage(u"ICP-"_s + domain));
    } else {
      // A domain that is neither filed nor covered by FileEveryDomain gets the block page, which
      // also lacks the details section.
      reply = Page(BlockPage());
    }
  }
  // This request is still answered; the next finds no one listening.
  if (goDown) site_->GoDown();
  return reply;
}

}  // namespace corvand::test
