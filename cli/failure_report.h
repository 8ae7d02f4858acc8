// What standard error says about failed lookups: a line for each, and one hint when every
// lookup so far has failed the same way, which points at the site rather than the domains.
// Pure.
#pragma once

#include "wire/request.h"

#include <QString>
#include <QStringList>

namespace corvand {

// Identical failures, with nothing else in between, before the hint is given mid-run.
inline constexpr int kHintAfterFailures = 3;

// "http://127.0.0.1:8964/search/"
QString SiteAddress(const LookupEndpoint& endpoint);

class FailureReport {
 public:
  explicit FailureReport(LookupEndpoint endpoint) : endpoint_(std::move(endpoint)) {}

  // A lookup has ended; returns the hint when it is due now. Answers and failures alike are
  // taken, since an answer shows the site is there.
  QString Take(bool failed, const QString& reason);
  // The run is over: the hint, if every lookup failed the same way and it was not given.
  QString Finish();

  // "a.example: connection refused"
  static QString FailureLine(const QString& domain, const QString& reason);

  // The hint for a site that fails every lookup with `reason`.
  QString HintText(const QString& reason) const;

 private:
  LookupEndpoint endpoint_;
  QString reason_;
  int sameFailures_ = 0;
  bool mixed_ = false;  // an answer, or two different failures: the site is not the cause
  bool hinted_ = false;
};

}  // namespace corvand
