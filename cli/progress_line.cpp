#include "progress_line.h"

#include "run/messages.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

QString Seconds(std::chrono::milliseconds span) {
  return QString::number(static_cast<double>(span.count()) / 1000.0, 'f', 1) + u" s"_s;
}

QString LinesText(int n) {
  return QString::number(n) + (n == 1 ? u" line"_s : u" lines"_s);
}

}  // namespace

void RunTally::Count(LookupOutcome::Status status) {
  switch (status) {
    case LookupOutcome::Status::Filed:
      ++filed;
      break;
    case LookupOutcome::Status::NotFiled:
      ++notFiled;
      break;
    case LookupOutcome::Status::NoDetails:
      ++noDetails;
      break;
    case LookupOutcome::Status::Failed:
      ++failed;
      break;
    case LookupOutcome::Status::Skipped:
      ++skipped;
      break;
  }
}

QString DurationText(std::chrono::seconds span) {
  const qint64 s = std::max<qint64>(span.count(), 0);
  if (s < 60) return QString::number(s) + u" s"_s;
  if (s < 3600) {
    return QString::number(s / 60) + u" min "_s + QString::number(s % 60).rightJustified(2, u'0') +
           u" s"_s;
  }
  return QString::number(s / 3600) + u" h "_s +
         QString::number((s % 3600) / 60).rightJustified(2, u'0') + u" min"_s;
}

QString ProgressText(const RunTally& tally, std::chrono::milliseconds elapsed) {
  const int done = tally.Done();
  QString text = QString::number(done) + u'/' + QString::number(tally.total) + u" done, "_s +
                 QString::number(tally.filed) + u" filed, "_s + QString::number(tally.notFiled) +
                 u" not filed, "_s + QString::number(tally.failed) + u" failed"_s;
  const int lookedUp = done - tally.Preset();
  if (lookedUp > 0 && elapsed.count() > 0) {
    const double perSecond = lookedUp * 1000.0 / static_cast<double>(elapsed.count());
    text += u", "_s + QString::number(perSecond, 'f', perSecond < 10 ? 1 : 0) + u"/s"_s;
    const int remaining = std::max(tally.total - done, 0);
    const auto left = std::chrono::seconds(std::llround(remaining / perSecond));
    text += u", "_s + DurationText(left) + u" left"_s;
  }
  return text;
}

QString NoticeText(const SiteNotice& notice) {
  const QString left = DurationText(notice.left);
  switch (notice.kind) {
    case SiteNotice::Kind::AskedToWait:
      return u"the site asked to wait: going on in "_s + left;
    case SiteNotice::Kind::NotAnswering:
      return u"the site is not answering: next try in "_s + left;
    case SiteNotice::Kind::Blocking:
      return u"the site seems to be blocking: next try in "_s + left;
    case SiteNotice::Kind::SlowingDown:
      return SlowingDownText(notice.site, notice.gap);
    case SiteNotice::Kind::None:
      break;
  }
  return {};
}

QString SummaryText(const RunTally& tally, std::chrono::milliseconds elapsed, bool stopped,
                    const QList<FallbackAnswers>& fallbacks) {
  QString text = LinesText(tally.total) + u" in "_s + Seconds(elapsed) + u": "_s +
                 QString::number(tally.filed) + u" filed, "_s + QString::number(tally.notFiled) +
                 u" not filed, "_s + QString::number(tally.noDetails) + u" no details, "_s +
                 QString::number(tally.failed) + u" failed"_s;
  if (tally.setAside > 0) {
    text += u", "_s + QString::number(tally.setAside) + u" set aside by --normalize"_s;
  }
  const int notLookedUp = tally.total - tally.Done();
  if (notLookedUp > 0) text += u", "_s + QString::number(notLookedUp) + u" not looked up"_s;
  if (stopped) text += u" (stopped)"_s;
  if (tally.copied > 0) {
    text += u"; "_s + QString::number(tally.copied) +
            (tally.copied == 1 ? u" answer"_s : u" answers"_s) + u" copied from --resume"_s;
  }
  if (const QString fallback = FallbackText(fallbacks); !fallback.isEmpty()) {
    text += u"; "_s + fallback;
  }
  return text;
}

QString FallbackText(const QList<FallbackAnswers>& fallbacks) {
  QStringList phrases;
  for (const FallbackAnswers& answers : fallbacks) {
    QString phrase = QString::number(answers.answered) +
                     (answers.answered == 1 ? u" lookup"_s : u" lookups"_s) +
                     u" answered by site "_s + answers.site;
    QStringList why;
    for (const PassedOverSite& site : answers.passedOver) {
      why.append(u"site "_s + site.site + u": "_s + site.reason);
    }
    if (!why.isEmpty()) phrase += u" ("_s + why.join(u"; "_s) + u')';
    phrases.append(phrase);
  }
  return phrases.join(u", "_s);
}

}  // namespace corvand
