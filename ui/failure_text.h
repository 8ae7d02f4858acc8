// The window's words for failed lookups: the end text of a run with failures, a reason in
// Chinese, and one failed line as the tooltip and a screen reader give it; and the site that
// answered a line, when the sites were described.
#pragma once

#include <QString>

namespace corvand {

class RunRecords;

// The fetch's reason, in Chinese first, the fetch's own words behind it in parentheses:
// "无法连接查询网站 (connection refused)".
QString FailureReasonText(const QString& reason);

// Panel 0's text for a finished run: empty when no lookup failed, else "查询完成，" and the exact
// count, with the reason when every failure shares it (or most do).
QString RunEndText(const RunRecords& records);

// "第N行 domain：reason", N counted from 1, and "（查询网站 NAME）" behind it when the records
// name their sites.
QString FailedLineText(const RunRecords& records, int index);

// The tooltip of line `index` of the list: a failed line's text as above; when the records name
// their sites, "第N行 domain：由查询网站 NAME 答复" for a line that was answered; else empty.
QString LineToolTipText(const RunRecords& records, int index);

// The failed lines for a screen reader: at most `limit` of them, then how many there are in all.
QString FailedLinesDescription(const RunRecords& records, int limit = 20);

}  // namespace corvand
