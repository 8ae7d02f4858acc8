#include "run/lookup_outcome.h"

#include "run/messages.h"
#include "sites/lookup_site.h"
#include "wire/page_fetch.h"

#include <QDateTime>

namespace corvand {

LookupOutcome JudgeFetchedPage(const QString& domain, const FetchedPage& page,
                               const LookupSite& site) {
  LookupOutcome outcome;
  outcome.domain = domain;
  outcome.httpStatus = page.httpStatus;
  outcome.site = site.name;
  if (!page.ok) {
    outcome.status = LookupOutcome::Status::Failed;
    outcome.failureReason = page.failureReason;
    outcome.failureKind = page.failureKind;
    return outcome;
  }
  // Not read where it came in: read here, as the run's session reads it.
  if (!page.answer) {
    return JudgeFetchedPage(domain, ReadReply(page, site.Kind(), site.charset), site);
  }
  using Answer = FetchedPage::Answer;
  const Answer& answer = *page.answer;
  switch (answer.kind) {
    case Answer::Kind::NoDetails:
      outcome.status = LookupOutcome::Status::NoDetails;
      break;
    case Answer::Kind::NotFiled:
      outcome.status = LookupOutcome::Status::NotFiled;
      break;
    case Answer::Kind::Filed:
      outcome.status = LookupOutcome::Status::Filed;
      outcome.value = answer.value;
      break;
  }
  return outcome;
}

bool NoReplyCame(const LookupOutcome& outcome) {
  return outcome.status == LookupOutcome::Status::Failed && outcome.httpStatus == 0 &&
         IsNoReply(outcome.failureKind);
}

QString OneLineValue(const QString& value) {
  QString line = value;
  for (QChar& c : line) {
    const char16_t u = c.unicode();
    // A line break would make a second result line, and on a terminal an escape sequence
    // from the site would reach the terminal; a tab does neither.
    const bool control = (u < 0x20 && u != u'\t') || (u >= 0x7F && u <= 0x9F);
    if (control || u == 0x2028 || u == 0x2029) c = u' ';
  }
  return line;
}

QString AnswerTimeText(std::chrono::system_clock::time_point answered) {
  const qint64 millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(answered.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC).toString(Qt::ISODate);
}

QString CachedText(std::chrono::system_clock::time_point answered) {
  return QStringLiteral("cached ") + AnswerTimeText(answered);
}

std::optional<QString> ResultLine(const LookupOutcome& outcome, bool sayCached) {
  // Its line comes when it is settled: a not-filed line may yet turn out a block page.
  if (outcome.inDoubt) return std::nullopt;
  const QString cached = outcome.cachedAt && sayCached
                             ? QStringLiteral("  (") + CachedText(*outcome.cachedAt) + u')'
                             : QString();
  switch (outcome.status) {
    case LookupOutcome::Status::Filed:
      return outcome.domain + u' ' + OneLineValue(outcome.value) + cached;
    case LookupOutcome::Status::NotFiled:
      return QString(outcome.domain).append(kNotFiledSuffix) + cached;
    case LookupOutcome::Status::NoDetails:
    case LookupOutcome::Status::Failed:
    case LookupOutcome::Status::Skipped:
      break;
  }
  return std::nullopt;
}

}  // namespace corvand
