// The version text the application carries, shown by --version.
#pragma once

#include <QStringView>

namespace corvand {

inline constexpr QStringView kVersionText = u"1.01.20140828";

}  // namespace corvand
