// What standard output may show on a terminal: the domains come from the user's own list and
// may hold escape sequences, which a terminal would obey rather than show.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace corvand {

// UTF-8 text with every control character but tab and line feed made visible: C0 and DEL as
// \xHH, C1 as \u00HH (which is also a valid escape inside a JSON string). Everything else,
// backslashes included, stays as it is.
QByteArray VisibleControls(QByteArrayView utf8);

}  // namespace corvand
