/*
 * Turns lookup failures into standard-error text in two separate ways. FailureLine shows a set
 * number of lines for each reason, counts the rest, and remembers the order in which reasons were
 * first cut, which LeftOutLines uses. Take follows each outcome as long as every one is a failure
 * of a single kind. It then gives HintText once, either mid-run after kHintAfterFailures such
 * failures or from Finish at the end. Once an answer, a reply or a failure of another kind
 * arrives, no hint is given again.
 */
#include "failure_report.h"

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

// "3,897": a count a user reads at a glance.
QString Grouped(int n) {
  QString digits = QString::number(n);
  // Inserting from the right keeps the earlier positions valid: 1234567 becomes "1234,567" at 4,
  // then "1,234,567" at 1.
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, u',');
  return digits;
}

}  // namespace

QString FailureReport::FailureLine(const QString& domain, const QString& reason) {
  // An empty reason is counted under "lookup failed" like any other reason.
  const QString words = reason.isEmpty() ? u"lookup failed"_s : reason;
  // A new reason starts with a count of zero, because operator[] inserts it.
  int& shown = linesShown_[words];
  if (shown < kLinesPerReason) {
    ++shown;
    return domain + u": "_s + words;
  }
  // The post-increment returns the old count, so a reason joins leftOutOrder_ only with its first
  // left-out line.
  if (leftOut_[words]++ == 0) leftOutOrder_.append(words);
  return {};
}

QStringList FailureReport::LeftOutLines() const {
  QStringList lines;
  for (const QString& reason : leftOutOrder_) {
    lines.append(u"…and "_s + Grouped(leftOut_.value(reason)) + u" more: "_s + reason);
  }
  return lines;
}

QString FailureReport::HintText() const {
  const QString site = SiteAddress(endpoint_);
  const QString proxy = QString::fromLatin1(endpoint_.proxy);
  QString reason = reason_;
  if (cause_ == Cause::Proxy) {
    // Drops the seven-character "proxy: " prefix so the text does not say proxy twice.
    if (reason.startsWith(u"proxy: "_s)) reason = reason.mid(7);
    return u"every lookup so far failed at the proxy "_s + proxy + u" ("_s + reason +
           u"); is the proxy running there, and can it reach "_s + site +
           u"? choose another proxy with --proxy URL, or connect directly with --proxy \"\""_s;
  }
  QString text = u"every lookup so far got no reply from "_s + site;
  if (!proxy.isEmpty()) text += u" through the proxy "_s + proxy;
  text += u" ("_s + reason + u"); is the lookup site running there? "_s;
  // Where sites are described, --base-url moves only the built-in one, which may not even be
  // in force.
  const QString choose = sitesDescribed_
                             ? u"choose other sites with --site NAME or --sites-file FILE"_s
                             : u"choose another site with --base-url URL"_s;
  const bool loopback = endpoint_.host == "127.0.0.1" || endpoint_.host == "localhost";
  if (loopback && endpoint_.scheme == "http" && proxy.isEmpty()) {
    // The address built in by default is the stand-in site's, which runs only when started.
    text += u"start the stand-in site with 'corvand-standin-site --port "_s +
            QString::number(endpoint_.port) + u"', or "_s + choose;
  } else {
    text += choose;
  }
  return text;
}

QString FailureReport::Take(const LookupOutcome& outcome) {
  // Once mixed, no later outcome brings a hint, and Finish gives none either.
  if (mixed_) return {};
  Cause cause = Cause::None;
  if (outcome.status == LookupOutcome::Status::Failed) {
    if (outcome.failureKind == FetchFailureKind::Proxy) {
      cause = Cause::Proxy;
    } else if (NoReplyCame(outcome)) {
      cause = Cause::NoReply;
    }
  }
  // A non-failure, or a failure whose kind differs from those before it, sets mixed_ for the rest
  // of the run.
  if (cause == Cause::None || (sameFailures_ > 0 && cause != cause_)) {
    mixed_ = true;
    return {};
  }
  cause_ = cause;
  reason_ = outcome.failureReason;
  // With kHintAfterFailures at 3, the third matching failure returns the hint, quoting reason_
  // from the latest failure.
  if (++sameFailures_ < kHintAfterFailures || hinted_) return {};
  hinted_ = true;
  return HintText();
}

QString FailureReport::Finish() {
  // Covers a run that ended after one or two matching failures, below the mid-run threshold.
  if (hinted_ || mixed_ || sameFailures_ == 0) return {};
  hinted_ = true;
  return HintText();
}

}  // namespace corvand
