// The window's words for failed lookups: the end text of a run with failures, a reason in
// Chinese, and one failed line as the tooltip and a screen reader give it.
#pragma once

#include <QString>
#include <QStringView>

namespace corvand {

class RunRecords;

// The fetch's reason, in Chinese first, the fetch's own words behind it in parentheses:
// "无法连接查询网站 (connection refused)".
QString FailureReasonText(const QString& reason);

// Panel 0's text for a finished run: empty when no lookup failed, else "查询完成，" and the exact
// count, with the reason when every failure shares it (or most do).
QString RunEndText(const RunRecords& records);

// Panel 0's text for a run that gave the site up: "查询完成，k个网址未查询：查询网站无法访问",
// with the failed lookups counted before when there are any.
QString GiveUpEndText(const RunRecords& records, const QString& reason);

// Added to the end text when answers without a filing came in a long streak after a filed one.
QString BlockWarningText();

// The tooltip of a line whose page had no details section.
inline constexpr QStringView kNoDetailsText = u"查询网站没有返回详细信息";

// "第N行 domain：reason", N counted from 1.
QString FailedLineText(const RunRecords& records, int index);

// The failed lines for a screen reader: at most `limit` of them, then how many there are in all.
QString FailedLinesDescription(const RunRecords& records, int limit = 20);

}  // namespace corvand
