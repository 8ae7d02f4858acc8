// The window's words for a lookup site setting it cannot use: the start-up box says in Chinese,
// as the rest of the window does, which value is wrong, where it stands and what it must be.
#pragma once

#include "sites/site_settings.h"

#include <QString>

namespace corvand {

// The box's text for a refused choice (`choice.problem` is not None).
QString StartupErrorText(const SiteChoice& choice);

}  // namespace corvand
