// The window's words for failed lookups: the end of a run with failures, a reason in Chinese,
// one failed line as the tooltip and a screen reader give it, and the advice when the lookup
// site never answered; and the site that answered a line, or the lookups of a run, when the
// sites were described.
#pragma once

#include "records/fallback_answers.h"
#include "sites/lookup_site.h"
#include "sites/site_settings.h"
#include "wire/fetch_failure.h"

#include <QString>
#include <QStringList>
#include <QStringView>

namespace corvand {

class RunRecords;

// What went wrong in Chinese, chosen by what the fetch came to or, for the fetch policy's
// reasons, by the reason; then what the reason adds, in Chinese too, in parentheses:
// "无法连接查询网站（连接被拒绝）", "查询网站返回错误（状态码 503）". The engine's English never
// shows: a reason the window has no words for gets the kind's words alone.
QString FailureReasonText(FetchFailureKind kind, const QString& reason);

// The built-in site as the window names it; a described site keeps its own name.
inline constexpr QStringView kBuiltInSiteShownName = u"内置";
QString ShownSiteName(const QString& name);

// Panel 0's text for a finished run: empty when no lookup failed, else "查询完成，" and the
// exact count, short enough for the panel: "查询完成，2个网址查询失败".
QString RunEndText(const RunRecords& records);
// The same with the reason, when every failure shares it (or most do), for the panel's tooltip.
QString RunEndDetail(const RunRecords& records);

// Panel 0's text for a run that gave the site up: "查询完成，k个网址未查询：查询网站无法访问",
// with the failed lookups counted before when there are any.
QString GiveUpEndText(const RunRecords& records, const QString& reason);

// The same with why the site was given up, for the panel's tooltip:
// "查询完成，k个网址未查询：查询网站无法访问（600秒没有答复）".
QString GiveUpEndDetail(const RunRecords& records, const QString& reason);

// Added to the end text when answers without a filing came in a long streak after a filed one.
QString BlockWarningText();

// The end text's parts in the fewest words, for a panel too narrow for the whole text. They
// follow kRunBriefLead: "完成：9个失败，27个未查询", "k个由查询网站 b 答复"...
inline constexpr QStringView kRunBriefLead = u"完成：";
// "N个失败", "N个失败，M个未查询" when the site was given up (`reason` set); empty for neither.
QString RunEndBrief(const RunRecords& records, const QString& giveUpReason = {});
// One a site after the first that answered: "k个由 b 答复".
QStringList FallbackBriefs(const QList<FallbackAnswers>& fallbacks);
inline constexpr QStringView kBlockWarningBrief = u"查询网站可能在拦截";
// "b 页面已变化"
QString SiteChangedBrief(const QString& site);

// Added to the end text when sites other than the first answered: "，k个网址由查询网站 b 答复"
// for each, in the order the sites are asked; empty for none.
QString FallbackEndText(const QList<FallbackAnswers>& fallbacks);
// The same for the panel's tooltip, each with why the sites before it were passed over:
// "，k个网址由查询网站 b 答复（查询网站 a：无法连接查询网站（连接被拒绝））".
QString FallbackEndDetail(const QList<FallbackAnswers>& fallbacks);
// Why lookups went on from a site, as FailureReasonText says it, the kind read from its words.
QString PassedOverReasonText(const QString& reason);

// What a finished run, not stopped, came to beyond its records.
struct RunEnd {
  QString giveUpReason;  // the run gave the site up; empty when it did not
  QList<FallbackAnswers> fallbacks;
  bool blockWarning = false;
  // The described sites among those that warned, and the keys that say where their answer is.
  QList<std::pair<QString, QString>> warnedDescriptions;
  QStringList changedSites;  // the sites left because their pages changed
};
// Panel 0's texts for it: the whole end text, its tooltip, and each part's brief for a panel
// too narrow for the whole (ShowPanelText). The parts follow what the run came to: the sites
// after the first that answered, what changed against the history, a warning of block pages,
// the sites whose pages changed; the plain "查询完成" starts them when nothing else is said.
// All empty when there is nothing to add to what the run said itself.
struct RunEndPanel {
  QString text;
  QString detail;
  QStringList briefs;
};
RunEndPanel RunEndPanelText(const RunRecords& records, const RunEnd& end);

// The tooltip of a line whose page had no details section.
inline constexpr QStringView kNoDetailsText = u"查询网站没有返回详细信息";

// "第N行 domain：reason", N counted from 1, and "（查询网站 NAME）" behind it when the records
// name their sites.
QString FailedLineText(const RunRecords& records, int index);

// The tooltip of line `index` of the list: a failed line's text as above; kNoDetailsText for a
// line whose page had no details section; when the records name their sites,
// "第N行 domain：由查询网站 NAME 答复" for another line that was answered; else empty. A line
// whose answer changed against the history says how (ChangeToolTipText, which names the line
// and its domain) on a line of its own after any of these, without naming them twice.
QString LineToolTipText(const RunRecords& records, int index);

// The failed lines for a screen reader: at most `limit` of them, then how many there are in all.
QString FailedLinesDescription(const RunRecords& records, int limit = 20);

// The lookup site's address as the window was given it, and where it came from.
struct LookupAddressOrigin {
  QString address;
  SettingSource source = SettingSource::Build;
  QString settingsFile;
};

// The box for a run in which no lookup got any reply: `failed` lookups, the site's address,
// and where to change it.
QString NoReplyAdviceText(int failed, const LookupAddressOrigin& origin);

}  // namespace corvand
