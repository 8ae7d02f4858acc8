#include "failure_text.h"

#include "run/messages.h"
#include "run_records.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

struct ReasonWords {
  QStringView prefix;  // the start of the fetch's reason
  QStringView chinese;
};

// The fetch's reasons as it words them, most specific first.
constexpr ReasonWords kReasonWords[] = {
    {u"connection refused", u"无法连接查询网站"},
    {u"could not resolve host", u"找不到查询网站的地址"},
    {u"host unreachable", u"无法到达查询网站"},
    {u"could not connect", u"无法连接查询网站"},
    {u"timed out", u"查询网站响应超时"},
    {u"connection closed without a reply", u"查询网站没有答复"},
    {u"connection reset", u"连接被查询网站中断"},
    {u"reply cut short", u"查询网站的答复不完整"},
    {u"reply over", u"查询网站的答复过大"},
    {u"malformed reply", u"查询网站的答复无法识别"},
    {u"interim reply", u"查询网站的答复无法识别"},
    {u"HTTP ", u"查询网站返回错误"},
    {u"secure connection failed", u"安全连接失败"},
    {u"out of memory", u"内存不足"},
};

}  // namespace

QString FailureReasonText(const QString& reason) {
  for (const ReasonWords& words : kReasonWords) {
    if (reason.startsWith(words.prefix)) return words.chinese.toString() + u" ("_s + reason + u')';
  }
  if (reason.isEmpty()) return u"查询失败"_s;
  return u"查询失败 ("_s + reason + u')';
}

QString RunEndText(const RunRecords& records) {
  const int failed = records.FailedCount();
  if (failed <= 0) return {};
  QString text = kRunFinishedText.toString() + u"，"_s;
  if (failed == records.LineCount()) text += u"全部"_s;
  text += QString::number(failed) + u"个网址查询失败"_s;
  int sharedBy = 0;
  const QString reason = records.CommonFailureReason(&sharedBy);
  // A reason most of the failures share tells the user what to mend; a scatter of reasons
  // would only crowd the panel.
  if (sharedBy == failed) {
    text += u"："_s + FailureReasonText(reason);
  } else if (sharedBy * 2 > failed) {
    text += u"，其中"_s + QString::number(sharedBy) + u"个："_s + FailureReasonText(reason);
  }
  return text;
}

QString FailedLineText(const RunRecords& records, int index) {
  const LineRecord record = records.At(index);
  QString text = u"第"_s + QString::number(record.lineNumber) + u"行 "_s + record.domain + u"："_s +
                 FailureReasonText(record.reason);
  if (!record.site.isEmpty()) text += u"（查询网站 "_s + record.site + u"）"_s;
  return text;
}

QString LineToolTipText(const RunRecords& records, int index) {
  if (records.IsFailed(index)) return FailedLineText(records, index);
  const LineRecord record = records.At(index);
  if (record.site.isEmpty()) return {};
  return u"第"_s + QString::number(record.lineNumber) + u"行 "_s + record.domain +
         u"：由查询网站 "_s + record.site + u" 答复"_s;
}

QString FailedLinesDescription(const RunRecords& records, int limit) {
  const int failed = records.FailedCount();
  if (failed <= 0) return {};
  QStringList parts;
  parts.append(QString::number(failed) + u"个网址查询失败"_s);
  int listed = 0;
  for (int i = 0; i < records.LineCount() && listed < limit; ++i) {
    if (!records.IsFailed(i)) continue;
    parts.append(FailedLineText(records, i));
    ++listed;
  }
  if (listed < failed) parts.append(u"另有"_s + QString::number(failed - listed) + u"个"_s);
  return parts.join(u"；"_s);
}

}  // namespace corvand
