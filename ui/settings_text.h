// The window's words for a lookup site setting it cannot use: the start-up box says in Chinese,
// as the rest of the window does, which value is wrong, where it stands and what it must be.
#pragma once

#include "sites/site_settings.h"

#include <QString>

namespace corvand {

// The box's text for a refused choice (`choice.problem` is not None).
QString StartupErrorText(const SiteChoice& choice);
// The box's text for a description of a lookup site that cannot be used; `detail` names the
// file, the group and the key, in the words standard error has too.
QString SiteDescriptionErrorText(const QString& detail);
// The box's text for a fetch policy setting (DelayMs, Retries, ...) that cannot be used.
QString PolicySettingErrorText(const QString& detail);
// The box's text for a history setting (History, MaxAge) that cannot be used.
QString HistorySettingErrorText(const QString& detail);

}  // namespace corvand
