// What one lookup came to, and the result line it leaves. Pure.
#pragma once

#include "wire/fetch_failure.h"

#include <QString>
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
};

// A failed lookup in which no reply of any kind came from the site (NoReplyCame of its page).
bool NoReplyCame(const LookupOutcome& outcome);

// A failed fetch is Failed; otherwise the extraction decides between Filed, NotFiled and
// NoDetails, with the site's markers and charset.
LookupOutcome JudgeFetchedPage(const QString& domain, const FetchedPage& page,
                               const LookupSite& site);

// The line for Memo_Log: "domain value" (the value begins with a blank) for Filed,
// "domain  未备案" for NotFiled, none otherwise. Every control character of the value but the
// tab, and U+2028/U+2029, becomes a blank there, so a result is always one line.
std::optional<QString> ResultLine(const LookupOutcome& outcome);

// The site's value with every control character but the tab, and U+2028/U+2029, as a blank.
QString OneLineValue(const QString& value);

}  // namespace corvand
