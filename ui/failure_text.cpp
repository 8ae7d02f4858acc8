/*
 * Turns the engine's failure reasons and the run's records into the Chinese text the window shows:
 * line tooltips, the run-end panel, the pane's accessible description and the advice when no site
 * answered. ReasonInChinese matches a reason, minus any "proxy: " prefix, against a static table
 * of whole-string patterns; a hit supplies the policy's own words, a detail built from the
 * captures, and whether the line went unqueried. FailureReasonText joins those words, or the
 * failure kind's words, with that detail. The run-end functions take counts from RunRecords, and
 * RunEndPanelText joins their text, detail and briefs with the fallback, change, block-warning and
 * changed-site extras.
 */
#include "failure_text.h"

#include "change_text.h"
#include "run/messages.h"
#include "run_records.h"
#include "wire/request.h"

#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

// Every kind has its words: a kind added without them does not build (-Wswitch).
QStringView KindWords(FetchFailureKind kind) {
  // There is no default branch, so a new enumerator left out of this switch draws the compiler's
  // warning; None breaks out on purpose.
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
  // None, and any value that matches no case, gets the generic words.
  return u"查询失败";
}

QString FailedCountText(int failed) {
  return QString::number(failed) + u"个网址查询失败"_s;
}

// "2 s" or "250 ms" as fetch_failure::DurationText writes it, in Chinese: "2秒", "250毫秒".
QString ChineseDuration(const QString& number, const QString& unit) {
  // Any unit other than "ms" counts as seconds: ("250", "ms") gives "250毫秒" and ("2", "s") gives
  // "2秒".
  return number + (unit == u"ms" ? u"毫秒"_s : u"秒"_s);
}

// A size as fetch_failure::SizeText writes it: the units stay, bytes become "字节".
QString ChineseSize(const QString& number, const QString& unit) {
  // Both "byte" and "bytes" start with "byte": ("1", "byte") gives "1 字节", while ("8", "MiB")
  // stays "8 MiB".
  if (unit.startsWith(u"byte")) return number + u" 字节"_s;
  return number + u' ' + unit;
}

QString ChineseStatusWords(const QString& words) {
  // Any other status words, the empty string included, read as an answer that could not be
  // recognised.
  if (words == u"not filed") return u"未备案"_s;
  if (words == u"no details") return u"无详细信息"_s;
  if (words == u"filed") return u"已备案"_s;
  return u"结果无法识别"_s;
}

// How the engine words a reason, and the Chinese the window says instead. `words` replace the
// words of the failure's kind when set: the fetch policy's reasons say more than any kind. The
// details keep the reason's figures (a status code, seconds, a count) and names; an engine
// reason the table does not know gets the kind's words alone, never its English.
struct ReasonPattern {
  QRegularExpression pattern;  // the whole reason
  QStringView words;
  // Builds the detail from this pattern's own capture groups; it may return an empty string when
  // the words say enough.
  QString (*detail)(const QRegularExpressionMatch& match);
  bool notLookedUp = false;  // the policy sent nothing for the line
};

// The lambda captures nothing, so it converts to the plain function pointer `detail` holds;
// Q_UNUSED keeps patterns that ignore the match free of warnings.
#define CORVAND_DETAIL(expression)                  \
  [](const QRegularExpressionMatch& m) -> QString { \
    Q_UNUSED(m);                                    \
    return expression;                              \
  }

const QList<ReasonPattern>& ReasonPatterns() {
  // Two groups, the number and its unit, so a pattern that ends in it reads them as captures 1 and
  // 2 when no group comes before.
  static const QString kDuration = u"(\\d+) (s|ms)"_s;
  // Built once, on the first call. Entries with empty words keep the failure kind's words and add
  // only their detail; entries marked true append "未查询" in FailureReasonText.
  static const QList<ReasonPattern> patterns = {
      {QRegularExpression(u"not looked up: the run was stopped"_s), u"查询已停止",
       CORVAND_DETAIL(QString()), true},
      {QRegularExpression(u"not looked up: the site never answered"_s), u"查询网站无法访问",
       CORVAND_DETAIL(QString()), true},
      {QRegularExpression(u"not looked up: the site has not answered for (\\d+) s"_s),
       u"查询网站无法访问", CORVAND_DETAIL(m.captured(1) + u"秒没有答复"_s), true},
      {QRegularExpression(u"not looked up: the site seems to be blocking"_s), u"查询网站可能在拦截",
       CORVAND_DETAIL(QString()), true},
      {QRegularExpression(u"not looked up: the control domain (.*) did not come back filed "
                          u"\\((.*)\\)"_s),
       u"对照域名没有查到备案号",
       CORVAND_DETAIL(u"对照域名 "_s + m.captured(1) + u"："_s + ChineseStatusWords(m.captured(2))),
       true},
      {QRegularExpression(u"the site seems to be blocking: .*"_s), u"查询网站可能在拦截",
       CORVAND_DETAIL(u"对照域名没有查到备案号"_s)},
      {QRegularExpression(u"the site asked to wait (\\d+) s, longer than the longest wait of "
                          u"(\\d+) s"_s),
       u"查询网站要求等待的时间过长",
       CORVAND_DETAIL(u"要求等待"_s + m.captured(1) + u"秒，最长等待"_s + m.captured(2) + u"秒"_s)},
      {QRegularExpression(u"the site asked to wait more than a year \\(the longest wait is "
                          u"(\\d+) s\\)"_s),
       u"查询网站要求等待的时间过长",
       CORVAND_DETAIL(u"要求等待一年以上，最长等待"_s + m.captured(1) + u"秒"_s)},
      {QRegularExpression(u"the site kept asking to wait \\((\\d+) times\\)"_s),
       u"查询网站一再要求等待", CORVAND_DETAIL(m.captured(1) + u"次"_s)},
      {QRegularExpression(u"its page changed \\((.*), filed earlier, came back without its "
                          u"filing\\)"_s),
       u"查询网站的页面已变化",
       CORVAND_DETAIL(m.captured(1) + u" 之前已备案，这次没有查到备案号"_s)},
      {QRegularExpression(u"lookup failed(: .*)?"_s), {}, CORVAND_DETAIL(QString())},
      {QRegularExpression(u"connection refused"_s), {}, CORVAND_DETAIL(u"连接被拒绝"_s)},
      {QRegularExpression(u"timed out connecting after "_s + kDuration),
       {},
       CORVAND_DETAIL(u"连接"_s + ChineseDuration(m.captured(1), m.captured(2)) + u"后超时"_s)},
      {QRegularExpression(u"timed out after "_s + kDuration),
       {},
       CORVAND_DETAIL(ChineseDuration(m.captured(1), m.captured(2)) + u"后超时"_s)},
      {QRegularExpression(u"timed out: no data for "_s + kDuration),
       {},
       CORVAND_DETAIL(ChineseDuration(m.captured(1), m.captured(2)) + u"没有收到数据"_s)},
      {QRegularExpression(u"HTTP (\\d{3})"_s), {}, CORVAND_DETAIL(u"状态码 "_s + m.captured(1))},
      {QRegularExpression(u"interim reply (\\d+)"_s),
       {},
       CORVAND_DETAIL(u"临时答复 "_s + m.captured(1))},
      {QRegularExpression(u"reply over (\\d+) (MiB|KiB|bytes?)"_s),
       {},
       CORVAND_DETAIL(u"超过 "_s + ChineseSize(m.captured(1), m.captured(2)))},
      {QRegularExpression(u"reply header too long"_s), {}, CORVAND_DETAIL(u"答复头过长"_s)},
      {QRegularExpression(u"receive failed"_s), {}, CORVAND_DETAIL(u"接收数据失败"_s)},
      {QRegularExpression(u"send failed"_s), {}, CORVAND_DETAIL(u"发送数据失败"_s)},
      {QRegularExpression(u"out of memory"_s), {}, CORVAND_DETAIL(u"内存不足"_s)},
      {QRegularExpression(u"HTTP client unavailable(: .*)?"_s),
       {},
       CORVAND_DETAIL(u"网络组件不可用"_s)},
  };
  return patterns;
}

#undef CORVAND_DETAIL

struct ChineseReason {
  QString words;   // the policy's words; empty for the kind's
  QString detail;  // what the reason adds to them; may be empty
  bool notLookedUp = false;
};

ChineseReason ReasonInChinese(const QString& reason) {
  // A proxy's failure is the proxy's whatever it says: its details are those of the words after.
  const QStringView proxy = u"proxy: ";
  // "proxy: connection refused" is matched as "connection refused", so a proxy's reason gets the
  // same details as a direct one.
  const QString own = reason.startsWith(proxy) ? reason.mid(proxy.size()) : reason;
  for (const ReasonPattern& each : ReasonPatterns()) {
    const QRegularExpressionMatch match = each.pattern.match(
        own, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    if (!match.hasMatch() || match.capturedLength() != own.size()) continue;
    // When a proxy prefix was stripped, the policy's words are dropped so the kind's words lead,
    // while the detail is kept.
    return {own.size() == reason.size() ? each.words.toString() : QString(), each.detail(match),
            each.notLookedUp};
  }
  // An unknown reason yields empty words and detail, so callers fall back to the kind's words
  // alone.
  return {};
}

QString ChineseWords(FetchFailureKind kind, const QString& reason) {
  // Give-up reasons arrive with kind None, so a reason without its own words reads as "查询失败".
  if (QString words = ReasonInChinese(reason).words; !words.isEmpty()) return words;
  return KindWords(kind).toString();
}

QString FallbackPhrase(const FallbackAnswers& answers) {
  return u"，"_s + QString::number(answers.answered) + u"个网址由查询网站 "_s +
         ShownSiteName(answers.site) + u" 答复"_s;
}

}  // namespace

QString ShownSiteName(const QString& name) {
  if (name == kBuiltInSiteName) return kBuiltInSiteShownName.toString();
  return name;
}

QString FailureReasonText(FetchFailureKind kind, const QString& reason) {
  // Without a kind, one is inferred from the reason's words, so the fallback words still fit.
  if (kind == FetchFailureKind::None) kind = fetch_failure::KindOfWords(reason);
  const ChineseReason chinese = ReasonInChinese(reason);
  const QString words = chinese.words.isEmpty() ? KindWords(kind).toString() : chinese.words;
  QString detail = chinese.detail;
  // "not looked up: the site has not answered for 30 s" yields "查询网站无法访问（30秒没有答复，未查询）".
  if (chinese.notLookedUp) detail += detail.isEmpty() ? u"未查询"_s : u"，未查询"_s;
  if (detail.isEmpty()) return words;
  return words + u"（"_s + detail + u"）"_s;
}

QString RunEndText(const RunRecords& records) {
  const int failed = records.FailedCount();
  // With no failed line there is no end text at all.
  if (failed <= 0) return {};
  return kRunFinishedText.toString() + u"，"_s + FailedCountText(failed);
}

QString RunEndDetail(const RunRecords& records) {
  const int failed = records.FailedCount();
  if (failed <= 0) return {};
  QString text = kRunFinishedText.toString() + u"，"_s;
  // "全部" is added only when every line of the list failed.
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
  // Unreached lines are among the failed ones, so they are taken out first: 12 failed with 9
  // unreached reads "3个网址查询失败，9个网址未查询：…".
  const int failed = records.FailedCount() - unreached;
  QString text = kRunFinishedText.toString() + u"，"_s;
  if (failed > 0) text += QString::number(failed) + u"个网址查询失败，"_s;
  return text + QString::number(unreached) + u"个网址未查询："_s +
         ChineseWords(FetchFailureKind::None, reason);
}

QString GiveUpEndDetail(const RunRecords& records, const QString& reason) {
  // Only the pattern's detail goes in brackets; the "未查询" suffix FailureReasonText adds is not
  // used here.
  const QString detail = ReasonInChinese(reason).detail;
  QString text = GiveUpEndText(records, reason);
  if (!detail.isEmpty()) text += u"（"_s + detail + u"）"_s;
  return text;
}

QString RunEndBrief(const RunRecords& records, const QString& giveUpReason) {
  // Without a give-up reason, unreached lines are reported as plain failures.
  const int unreached = giveUpReason.isEmpty() ? 0 : records.UnreachedCount();
  const int failed = records.FailedCount() - unreached;
  QStringList parts;
  if (failed > 0) parts.append(QString::number(failed) + u"个失败"_s);
  if (!giveUpReason.isEmpty()) parts.append(QString::number(unreached) + u"个未查询"_s);
  // Empty when nothing failed and the run did not give up.
  return parts.join(u"，"_s);
}

QStringList FallbackBriefs(const QList<FallbackAnswers>& fallbacks) {
  QStringList briefs;
  for (const FallbackAnswers& answers : fallbacks) {
    briefs.append(QString::number(answers.answered) + u"个由 "_s + ShownSiteName(answers.site) +
                  u" 答复"_s);
  }
  return briefs;
}

QString SiteChangedBrief(const QString& site) {
  return ShownSiteName(site) + u" 页面已变化"_s;
}

RunEndPanel RunEndPanelText(const RunRecords& records, const RunEnd& end) {
  RunEndPanel panel;
  // A give-up reason takes the place of the ordinary end text and detail.
  if (!end.giveUpReason.isEmpty()) {
    panel.text = GiveUpEndText(records, end.giveUpReason);
    panel.detail = GiveUpEndDetail(records, end.giveUpReason);
  } else {
    panel.text = RunEndText(records);
    panel.detail = RunEndDetail(records);
  }
  if (const QString brief = RunEndBrief(records, end.giveUpReason); !brief.isEmpty()) {
    panel.briefs.append(brief);
  }
  const QString changes = ChangesEndText(records);
  // Appends one extra to text, detail and briefs; when the run had no failures, text and detail
  // first start as kRunFinishedText, so the extra reads after it.
  const auto add = [&panel](const QString& text, const QString& detail, const QStringList& briefs) {
    if (text.isEmpty()) return;
    if (panel.text.isEmpty()) panel.text = panel.detail = kRunFinishedText.toString();
    panel.text += text;
    panel.detail += detail;
    panel.briefs += briefs;
  };
  add(FallbackEndText(end.fallbacks), FallbackEndDetail(end.fallbacks),
      FallbackBriefs(end.fallbacks));
  add(changes, changes, {QString::number(records.ChangedCount()) + u"个有变化"_s});
  if (end.blockWarning) {
    // The tooltip names a described site whose description may be what does not fit.
    QString detail = BlockWarningText();
    for (const auto& [site, keys] : end.warnedDescriptions) {
      // Each warned site lengthens only the detail; the shorter text keeps the bare warning.
      detail += u"，或查询网站 %1 的描述（%2）与其页面不符"_s.arg(ShownSiteName(site), keys);
    }
    add(BlockWarningText(), detail, {kBlockWarningBrief.toString()});
  }
  for (const QString& site : end.changedSites) {
    const QString changed = u"，"_s + SiteChangedText(ShownSiteName(site));
    add(changed, changed, {SiteChangedBrief(site)});
  }
  return panel;
}

QString PassedOverReasonText(const QString& reason) {
  // Only the reason is at hand, so the kind always comes from its words.
  return FailureReasonText(fetch_failure::KindOfWords(reason), reason);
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
      why.append(u"查询网站 "_s + ShownSiteName(site.site) + u"："_s +
                 PassedOverReasonText(site.reason));
    }
    // The reasons of the sites passed over are joined with "；" inside one pair of brackets after
    // the phrase.
    if (!why.isEmpty()) text += u"（"_s + why.join(u"；"_s) + u"）"_s;
  }
  return text;
}

QString BlockWarningText() {
  return u"，注意：连续多个网址没有查询结果，查询网站可能在拦截"_s;
}

QString FailedLineText(const RunRecords& records, int index) {
  const LineRecord record = records.At(index);
  // Reads "第N行 domain：reason", with the site that was asked added in brackets when the record
  // names one.
  QString text = u"第"_s + QString::number(record.lineNumber) + u"行 "_s + record.domain + u"："_s +
                 FailureReasonText(records.FailureKindAt(index), record.reason);
  if (!record.site.isEmpty()) text += u"（查询网站 "_s + ShownSiteName(record.site) + u"）"_s;
  return text;
}

namespace {

QString LineAnswerText(const RunRecords& records, int index) {
  // A failure outranks the no-details state, matching the order in which the marks are chosen.
  if (records.IsFailed(index)) return FailedLineText(records, index);
  const LineRecord record = records.At(index);
  if (records.IsNoDetails(index)) {
    // Maybe a block page: the user tells it from a failure, and from an answer with details.
    QString text = kNoDetailsText.toString();
    if (!record.site.isEmpty()) text += u"（查询网站 "_s + ShownSiteName(record.site) + u"）"_s;
    return text;
  }
  // An answer without a site name has no answer text, so its tooltip can only be the change, or
  // empty.
  if (record.site.isEmpty()) return {};
  return u"第"_s + QString::number(record.lineNumber) + u"行 "_s + record.domain +
         u"：由查询网站 "_s + ShownSiteName(record.site) + u" 答复"_s;
}

}  // namespace

QString LineToolTipText(const RunRecords& records, int index) {
  const QString answer = LineAnswerText(records, index);
  const QString change = ChangeToolTipText(records, index);
  // When either part is empty, joining them gives the other alone, with no line break.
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
  // At most `limit` failed lines are listed, in index order; 25 failures with a limit of 10 list
  // 10 and end with "另有15个".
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
  // An address from the environment names the variable and that it overrides the settings file;
  // otherwise the user is told which key to write into that file.
  if (origin.source == SettingSource::Environment) {
    text +=
        u"请修改环境变量 %1（它优先于设置文件 %2）"_s.arg(kBaseUrlVariable, origin.settingsFile);
  } else {
    text += u"请在设置文件 %1 中写入 %2=地址"_s.arg(origin.settingsFile, kBaseUrlKey);
  }
  return text + u"，然后重新启动 Corvand。"_s;
}

}  // namespace corvand
