// What standard error says about failed lookups: a line for each, the lines of one reason
// collapsed into a count after the first few, and a hint when no lookup so far got a reply,
// which points at the site (or the proxy) rather than the domains. Pure.
#pragma once

#include "run/lookup_outcome.h"
#include "wire/request.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace corvand {

// Lookups that got no reply, with nothing else in between, before the hint is given mid-run.
inline constexpr int kHintAfterFailures = 3;
// Failure lines shown for one reason; the rest are counted.
inline constexpr int kLinesPerReason = 5;

class FailureReport {
 public:
  // `sitesDescribed`: the user describes lookup sites (a --sites-file, [site.NAME] groups or
  // Sites= in the settings), so the hint names --site and --sites-file rather than --base-url.
  explicit FailureReport(LookupEndpoint endpoint, bool sitesDescribed = false)
      : endpoint_(std::move(endpoint)), sitesDescribed_(sitesDescribed) {}

  // A lookup has ended; returns the hint when it is due now. Answers and failures alike are
  // taken: an answer, or any reply of the site's, shows the site is there.
  QString Take(const LookupOutcome& outcome);
  // The run is over: the hint when no lookup got a reply and it has not been given yet (fewer
  // than kHintAfterFailures lookups ended). The hint is given once a run.
  QString Finish();

  // "a.example: connection refused", or empty once kLinesPerReason lines have given that
  // reason: the line is then counted.
  QString FailureLine(const QString& domain, const QString& reason);
  // "…and 3,897 more: connection refused" for each reason whose lines were counted, in the
  // order the reasons first came.
  QStringList LeftOutLines() const;

 private:
  enum class Cause { None, NoReply, Proxy };
  QString HintText() const;

  LookupEndpoint endpoint_;
  bool sitesDescribed_ = false;
  Cause cause_ = Cause::None;
  QString reason_;  // the last failure's
  int sameFailures_ = 0;
  bool mixed_ = false;  // an answer, a reply, or failures of both kinds: the site is not the cause
  bool hinted_ = false;
  QHash<QString, int> linesShown_;
  QHash<QString, int> leftOut_;
  QStringList leftOutOrder_;
};

}  // namespace corvand
