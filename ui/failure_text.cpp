#include "failure_text.h"

#include "change_text.h"
#include "run/messages.h"
#include "run_records.h"
#include "wire/request.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

// Every kind has its words: a kind added without them does not build (-Wswitch).
QStringView KindWords(FetchFailureKind kind) {
  switch (kind) {
    case FetchFailureKind::None:
      break;
    case FetchFailureKind::NameNotFound:
      return u"找不到查询网站的地址";
    case FetchFailureKind::Refused:
      return u"无法连接查询网站";
    case FetchFailureKind::Unreachable:
      return u"无法到达查询网站";
    case FetchFailureKind::TimedOut:
      return u"查询网站响应超时";
    case FetchFailureKind::Reset:
      return u"连接被查询网站中断";
    case FetchFailureKind::NoReply:
      return u"查询网站没有答复";
    case FetchFailureKind::CutShort:
      return u"查询网站的答复不完整";
    case FetchFailureKind::HttpStatus:
      return u"查询网站返回错误";
    case FetchFailureKind::OverCap:
      return u"查询网站的答复过大";
    case FetchFailureKind::Malformed:
      return u"查询网站的答复无法识别";
    case FetchFailureKind::Proxy:
      return u"代理服务器连接失败";
    case FetchFailureKind::Tls:
      return u"安全连接失败";
    case FetchFailureKind::Local:
      return u"本机无法完成查询";
  }
  return u"查询失败";
}

QString FailedCountText(int failed) {
  return QString::number(failed) + u"个网址查询失败"_s;
}

// The fetch policy's own reasons, for lookups it never sent or failed whatever the fetch came
// to; most specific first.
struct PolicyWords {
  QStringView prefix;  // the start of the policy's reason
  QStringView chinese;
};
constexpr PolicyWords kPolicyWords[] = {
    {u"not looked up: the site never answered", u"查询网站无法访问"},
    {u"not looked up: the site has not answered", u"查询网站无法访问"},
    {u"not looked up: the site seems to be blocking", u"查询网站可能在拦截"},
    {u"not looked up: the control domain", u"对照域名没有查到备案号"},
    {u"the site seems to be blocking", u"查询网站可能在拦截"},
    {u"the site asked to wait", u"查询网站要求等待的时间过长"},
};

QStringView PolicyChineseWords(const QString& reason) {
  for (const PolicyWords& words : kPolicyWords) {
    if (reason.startsWith(words.prefix)) return words.chinese;
  }
  return {};
}

QString ChineseWords(FetchFailureKind kind, const QString& reason) {
  if (const QStringView policy = PolicyChineseWords(reason); !policy.isEmpty()) {
    return policy.toString();
  }
  return KindWords(kind).toString();
}

QString FallbackPhrase(const FallbackAnswers& answers) {
  return u"，"_s + QString::number(answers.answered) + u"个网址由查询网站 "_s + answers.site +
         u" 答复"_s;
}

}  // namespace

QString FailureReasonText(FetchFailureKind kind, const QString& reason) {
  const QString words = ChineseWords(kind, reason);
  if (reason.isEmpty()) return words;
  return words + u" ("_s + reason + u')';
}

QString RunEndText(const RunRecords& records) {
  const int failed = records.FailedCount();
  if (failed <= 0) return {};
  return kRunFinishedText.toString() + u"，"_s + FailedCountText(failed);
}

QString RunEndDetail(const RunRecords& records) {
  const int failed = records.FailedCount();
  if (failed <= 0) return {};
  QString text = kRunFinishedText.toString() + u"，"_s;
  if (failed == records.LineCount()) text += u"全部"_s;
  text += FailedCountText(failed);
  const RunRecords::CommonFailure common = records.MostCommonFailure();
  // A reason most of the failures share tells the user what to mend; a scatter of reasons
  // would only crowd the text.
  if (common.sharedBy == failed) {
    text += u"："_s + FailureReasonText(common.kind, common.reason);
  } else if (common.sharedBy * 2 > failed) {
    text += u"，其中"_s + QString::number(common.sharedBy) + u"个："_s +
            FailureReasonText(common.kind, common.reason);
  }
  return text;
}

QString GiveUpEndText(const RunRecords& records, const QString& reason) {
  const int unreached = records.UnreachedCount();
  const int failed = records.FailedCount() - unreached;
  QString text = kRunFinishedText.toString() + u"，"_s;
  if (failed > 0) text += QString::number(failed) + u"个网址查询失败，"_s;
  return text + QString::number(unreached) + u"个网址未查询："_s +
         ChineseWords(FetchFailureKind::None, reason);
}

QString PassedOverReasonText(const QString& reason) {
  const FetchFailureKind kind = fetch_failure::KindOfWords(reason);
  // Words of its own only where the window has them; "查询失败" would say less than the reason.
  if (kind == FetchFailureKind::None && PolicyChineseWords(reason).isEmpty()) return reason;
  return FailureReasonText(kind, reason);
}

QString FallbackEndText(const QList<FallbackAnswers>& fallbacks) {
  QString text;
  for (const FallbackAnswers& answers : fallbacks) text += FallbackPhrase(answers);
  return text;
}

QString FallbackEndDetail(const QList<FallbackAnswers>& fallbacks) {
  QString text;
  for (const FallbackAnswers& answers : fallbacks) {
    text += FallbackPhrase(answers);
    QStringList why;
    for (const PassedOverSite& site : answers.passedOver) {
      why.append(u"查询网站 "_s + site.site + u"："_s + PassedOverReasonText(site.reason));
    }
    if (!why.isEmpty()) text += u"（"_s + why.join(u"；"_s) + u"）"_s;
  }
  return text;
}

QString BlockWarningText() {
  return u"，注意：连续多个网址没有查询结果，查询网站可能在拦截"_s;
}

QString FailedLineText(const RunRecords& records, int index) {
  const LineRecord record = records.At(index);
  QString text = u"第"_s + QString::number(record.lineNumber) + u"行 "_s + record.domain + u"："_s +
                 FailureReasonText(records.FailureKindAt(index), record.reason);
  if (!record.site.isEmpty()) text += u"（查询网站 "_s + record.site + u"）"_s;
  return text;
}

namespace {

QString LineAnswerText(const RunRecords& records, int index) {
  if (records.IsFailed(index)) return FailedLineText(records, index);
  const LineRecord record = records.At(index);
  if (records.IsNoDetails(index)) {
    // Maybe a block page: the user tells it from a failure, and from an answer with details.
    QString text = kNoDetailsText.toString();
    if (!record.site.isEmpty()) text += u"（查询网站 "_s + record.site + u"）"_s;
    return text;
  }
  if (record.site.isEmpty()) return {};
  return u"第"_s + QString::number(record.lineNumber) + u"行 "_s + record.domain +
         u"：由查询网站 "_s + record.site + u" 答复"_s;
}

}  // namespace

QString LineToolTipText(const RunRecords& records, int index) {
  const QString answer = LineAnswerText(records, index);
  const QString change = ChangeToolTipText(records, index);
  if (answer.isEmpty() || change.isEmpty()) return answer + change;
  // Under a first line that names the line and its domain, the change needs no second name.
  if (answer.startsWith(LineHeadText(records, index))) {
    return answer + u'\n' + ChangeWordsText(records, index);
  }
  return answer + u'\n' + change;
}

QString FailedLinesDescription(const RunRecords& records, int limit) {
  const int failed = records.FailedCount();
  if (failed <= 0) return {};
  QStringList parts;
  parts.append(FailedCountText(failed));
  int listed = 0;
  for (int i = 0; i < records.LineCount() && listed < limit; ++i) {
    if (!records.IsFailed(i)) continue;
    parts.append(FailedLineText(records, i));
    ++listed;
  }
  if (listed < failed) parts.append(u"另有"_s + QString::number(failed - listed) + u"个"_s);
  return parts.join(u"；"_s);
}

QString NoReplyAdviceText(int failed, const LookupAddressOrigin& origin) {
  QString text = u"%1个网址都没有得到查询网站的任何答复。\n\n查询网站地址：%2\n\n"_s.arg(
      QString::number(failed), origin.address);
  const std::optional<LookupEndpoint> endpoint = ParseLookupBaseUrl(origin.address);
  const bool standIn = endpoint && endpoint->scheme == "http" &&
                       (endpoint->host == "127.0.0.1" || endpoint->host == "localhost");
  text += u"请确认查询网站正在这个地址上运行"_s;
  if (standIn) {
    // The address built in is the stand-in site's, which runs only when started.
    text +=
        u"（本机的替身查询网站用命令 corvand-standin-site --port %1 启动）"_s.arg(endpoint->port);
  }
  text += u"。\n要使用其他查询网站，"_s;
  if (origin.source == SettingSource::Environment) {
    text +=
        u"请修改环境变量 %1（它优先于设置文件 %2）"_s.arg(kBaseUrlVariable, origin.settingsFile);
  } else {
    text += u"请在设置文件 %1 中写入 %2=地址"_s.arg(origin.settingsFile, kBaseUrlKey);
  }
  return text + u"，然后重新启动 Corvand。"_s;
}

}  // namespace corvand
