// The lookups of a run that a site other than the first answered, for the end of the run: a
// run that quietly went on to another site would otherwise read as if the first had answered.
// Pure; the window and the command line each put it in their own words.
#pragma once

#include "run/lookup_outcome.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace corvand {

// A site that lookups went on from, and why.
struct PassedOverSite {
  QString site;
  QString reason;
};

struct FallbackAnswers {
  QString site;  // the site that answered
  int answered = 0;
  // The sites before it that lookups went on from, with their reasons, each named once: by
  // the first entry after it. A site without a reason is left out.
  QList<PassedOverSite> passedOver;
};

class FallbackCount {
 public:
  // A new run over `sites`, the names in the order they are asked.
  void Begin(QStringList sites);
  // One final outcome. Only an answer a site gave in this run counts: not a failure, a line
  // not looked up, nor an answer from the history.
  void Count(const LookupOutcome& outcome);
  // The sites after the first that answered, in the order they are asked; empty when the
  // first answered every lookup. `whyPassedOver` gives a site's reason (empty: none).
  QList<FallbackAnswers> Fallbacks(
      const std::function<QString(const QString& site)>& whyPassedOver) const;

 private:
  QStringList sites_;
  QList<int> answered_;  // by the index in sites_
};

}  // namespace corvand
