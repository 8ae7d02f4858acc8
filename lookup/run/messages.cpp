/*
 * Builds the reasons, status texts and error messages the run reports, each by joining fixed words
 * with the given numbers and names.
 */
#include "run/messages.h"

#include "wire/reply_head.h"

using namespace Qt::StringLiterals;

namespace corvand {

QString StoppedAnsweringReason(std::chrono::seconds budget) {
  return u"not looked up: the site has not answered for "_s + QString::number(budget.count()) +
         u" s"_s;
}

QString ControlNotFiledReason(const QString& domain, const QString& cameBack) {
  return u"not looked up: the control domain "_s + domain + u" did not come back filed ("_s +
         cameBack + u')';
}

QString WaitTooLongReason(std::chrono::seconds asked, std::chrono::seconds longest) {
  // At or past kLongestRetryAfter the asked seconds are left out of the text, and only the longest
  // wait is quoted.
  if (asked >= kLongestRetryAfter) {
    return u"the site asked to wait more than a year (the longest wait is "_s +
           QString::number(longest.count()) + u" s)"_s;
  }
  return u"the site asked to wait "_s + QString::number(asked.count()) +
         u" s, longer than the longest wait of "_s + QString::number(longest.count()) + u" s"_s;
}

QString KeptAskingToWaitReason(int times) {
  return u"the site kept asking to wait ("_s + QString::number(times) + u" times)"_s;
}

QString SiteChangedReason(const QString& checkName) {
  return u"its page changed ("_s + checkName + u", filed earlier, came back without its filing)"_s;
}

QString SlowingDownText(const QString& site, std::chrono::milliseconds gap) {
  // The gap is shown in seconds to three significant digits: 1500 ms reads 1.5, and 12345 ms reads
  // 12.3.
  return u"the site asks to slow down ("_s + site + u"): "_s +
         QString::number(static_cast<double>(gap.count()) / 1000.0, 'g', 3) +
         u" s between requests"_s;
}

QString AskedToWaitText(std::chrono::seconds left) {
  return u"查询网站要求等待，"_s + QString::number(left.count()) + u"秒后继续"_s;
}

QString NotAnsweringText(std::chrono::seconds left) {
  return u"查询网站没有响应，"_s + QString::number(left.count()) + u"秒后重试"_s;
}

QString SiteChangedText(const QString& site) {
  return u"查询网站 "_s + site + u" 的页面已变化"_s;
}

QString BlockingText(std::chrono::seconds left) {
  return u"查询网站可能在拦截，"_s + QString::number(left.count()) + u"秒后重试"_s;
}

QString ProgressStatusText(qint32 dispatched) {
  return u"已经查询完"_s + QString::number(dispatched) + u"个网址"_s;
}

QString ResultsCaptionText(int resultLines) {
  return u"得到"_s + QString::number(resultLines) + u"个有排名网址"_s;
}

// Plain concatenation rather than QString::arg: the user's text may itself hold "%1".
QString NotAnIntegerMessage(const QString& text) {
  return u"'"_s + text + u"' is not a valid integer value"_s;
}

QString ThreadCreationErrorMessage(const QString& reason) {
  return u"Thread creation error: "_s + reason;
}

QString WithFullStop(const QString& message) {
  // Adds a full stop unless the text is empty or its last character is at or below '.' in code
  // order. So "done." and "failed)" stay as they are, while "failed" becomes "failed.".
  if (message.isEmpty() || message.back().unicode() <= u'.') return message;
  return message + u'.';
}

}  // namespace corvand
