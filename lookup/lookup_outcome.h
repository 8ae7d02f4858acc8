// What one fetched page comes to, and the result line it leaves. Pure.
#pragma once

#include "page_fetch.h"
#include "run_view.h"

#include <QString>
#include <optional>

namespace corvand {

// A failed fetch is Failed; otherwise the extraction decides between Filed, NotFiled and
// NoDetails.
LookupOutcome JudgeFetchedPage(const QString& domain, const FetchedPage& page);

// The line for Memo_Log: "domain value" (the value begins with a blank) for Filed,
// "domain  未备案" for NotFiled, none otherwise.
std::optional<QString> ResultLine(const LookupOutcome& outcome);

}  // namespace corvand
