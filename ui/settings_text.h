// The window's words for a lookup site setting it cannot use: the start-up box says in Chinese,
// as the rest of the window does, which value is wrong, where it stands and what it must be.
#pragma once

#include "sites/site_settings.h"

#include <QString>

namespace corvand {

// The box's text for a refused choice (`choice.problem` is not None).
QString StartupErrorText(const SiteChoice& choice);
// A setting reader's detail (the words standard error has) in Chinese, naming the file, the
// group, the key and the value as the detail does: "设置文件 F 中的 Retries 是 \"x\"，不是 0 到 10
// 之间的整数". A detail the window has no words for comes after "详细说明：" as it is.
QString SettingDetailText(const QString& detail);

// The box's text for a description of a lookup site that cannot be used; `detail` names the
// file, the group and the key, in the words standard error has too, and goes in Chinese.
QString SiteDescriptionErrorText(const QString& detail);
// The box's text for a fetch policy setting (DelayMs, Retries, ...) that cannot be used.
QString PolicySettingErrorText(const QString& detail);
// The box's text for a history setting (History, MaxAge) that cannot be used.
// A notice sink the file names cannot be used (Notify=, [notify.NAME]).
QString NoticeSettingErrorText(const QString& detail);
QString HistorySettingErrorText(const QString& detail);

}  // namespace corvand
