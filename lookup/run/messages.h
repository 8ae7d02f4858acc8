// Texts the engine shows or writes, and the error box's full-stop rule.
#pragma once

#include <corvand/config.h>

#include <QString>
#include <QStringView>
#include <chrono>
#include <iterator>

namespace corvand {

inline constexpr QStringView kApplicationTitle = u"Corvand";
// The version text: the window's hidden Edit_SoftVer field, its caption and its links, and
// every program's --version; the project's version, as the package has it.
// Sized by hand: finding the array's end in a constant expression trips GCC's undefined-
// behaviour checks on a named array.
inline constexpr QStringView kVersionText{config::kVersion, std::size(config::kVersion) - 1};
inline constexpr QStringView kInputMissingMessage = u"请输入查询内容,线程不能为空...";
inline constexpr QStringView kRunningText = u"正在查询...";
inline constexpr QStringView kRunFinishedText = u"查询完成";
inline constexpr QStringView kNotFiledSuffix = u"  未备案";

// Why a line has no answer, as its record says; the window puts its own words before them.
inline constexpr QStringView kStoppedReason = u"not looked up: the run was stopped";
inline constexpr QStringView kNeverAnsweredReason = u"not looked up: the site never answered";
inline constexpr QStringView kBlockingGiveUpReason =
    u"not looked up: the site seems to be blocking";
inline constexpr QStringView kBlockingReason =
    u"the site seems to be blocking: the control domain came back without its filing";
// "not looked up: the site has not answered for 600 s"
QString StoppedAnsweringReason(std::chrono::seconds budget);
// "not looked up: the control domain a.example did not come back filed (not filed)"
QString ControlNotFiledReason(const QString& domain, const QString& cameBack);
// "the site asked to wait 3600 s, longer than the longest wait of 300 s"; from a year on, which
// is as far as a Retry-After is read, "the site asked to wait more than a year (the longest
// wait is 300 s)".
QString WaitTooLongReason(std::chrono::seconds asked, std::chrono::seconds longest);

// "the site kept asking to wait (5 times)": a lookup the site refused more often than it may.
QString KeptAskingToWaitReason(int times);
// Why lookups went on from a site whose page changed: "its page changed (NAME, filed earlier,
// came back without its filing)".
QString SiteChangedReason(const QString& checkName);
// Panel 0 while the site's refusals set the pace.
inline constexpr QStringView kSlowingDownText = u"查询网站要求放慢";
// "the site asks to slow down (a): 0.15 s between requests"
QString SlowingDownText(const QString& site, std::chrono::milliseconds gap);

// Panel 0 while the site holds the run up: "查询网站要求等待，N秒后继续" for a Retry-After,
// "查询网站没有响应，N秒后重试" while the breaker is open, "查询网站可能在拦截，N秒后重试" while it
// is open because the control domain lost its filing.
QString AskedToWaitText(std::chrono::seconds left);
QString NotAnsweringText(std::chrono::seconds left);
QString BlockingText(std::chrono::seconds left);
// Panel 0 once a lookup site's pages have lost their details section: "查询网站 NAME 的页面已变化".
QString SiteChangedText(const QString& site);

// "已经查询完" + n + "个网址"
QString ProgressStatusText(qint32 dispatched);
// "得到" + n + "个有排名网址"
QString ResultsCaptionText(int resultLines);
// "'%s' is not a valid integer value"
QString NotAnIntegerMessage(const QString& text);
// "Thread creation error: %s"
QString ThreadCreationErrorMessage(const QString& reason);

// The error box's text: the message followed by a full stop, unless it is empty or ends in a
// character whose code is at most that of the full stop.
QString WithFullStop(const QString& message);

}  // namespace corvand
