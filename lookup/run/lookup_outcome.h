// What one lookup came to, and the result line it leaves. Pure.
#pragma once

#include "history/answer.h"
#include "wire/fetch_failure.h"

#include <QString>
#include <chrono>
#include <optional>

namespace corvand {

struct FetchedPage;
struct LookupSite;

// What one lookup came to, for a front end that reports more than the result line.
struct LookupOutcome {
  enum class Status { Filed, NotFiled, NoDetails, Failed, Skipped };
  Status status = Status::Skipped;
  QString domain;         // as read from the list
  QString value;          // Filed: the extracted value (begins with a blank)
  QString failureReason;  // Failed: why
  FetchFailureKind failureKind = FetchFailureKind::None;  // Failed: what came of the fetch
  long httpStatus = 0;  // the code of the site's last status line; 0 when none came
  QString site;         // the name of the site asked; empty when none was (Skipped)
  // The answer came from the history, as the site last gave it at this time (UTC); no request
  // was sent.
  std::optional<std::chrono::system_clock::time_point> cachedAt;
  // Against the previous answer at the same site, in a run that reports changes: what changed
  // (None: nothing, or not judged), and that previous answer.
  ChangeKind change = ChangeKind::None;
  std::optional<Answer> previous;
  // The fetch policy's number for the lookup, and whether its outcome awaits a verdict (see
  // run/fetch_policy.h): it is then settled later under the same ticket. 0: no policy's.
  quint64 ticket = 0;
  bool inDoubt = false;
};

// "cached 2024-05-01T08:30:00Z": how a result line and a report say an answer came from the
// history, and when the site gave it.
QString CachedText(std::chrono::system_clock::time_point answered);
// The time as the records write it: ISO 8601 in UTC to the second, "2024-05-01T08:30:00Z".
QString AnswerTimeText(std::chrono::system_clock::time_point answered);

// A failed lookup in which no reply of any kind came from the site (NoReplyCame of its page).
bool NoReplyCame(const LookupOutcome& outcome);

// A failed fetch is Failed; otherwise the extraction decides between Filed, NotFiled and
// NoDetails, with the site's markers and charset.
LookupOutcome JudgeFetchedPage(const QString& domain, const FetchedPage& page,
                               const LookupSite& site);

// The line for Memo_Log: "domain value" (the value begins with a blank) for Filed,
// "domain  未备案" for NotFiled, none otherwise, and none while the outcome is in doubt; an
// answer from the history ends in "  (cached TIME)" unless `sayCached` is false. Every control
// character of the value but the tab, and U+2028/U+2029, becomes a blank there, so a result is
// always one line.
std::optional<QString> ResultLine(const LookupOutcome& outcome, bool sayCached = true);

// The site's value with every control character but the tab, and U+2028/U+2029, as a blank.
QString OneLineValue(const QString& value);

}  // namespace corvand
