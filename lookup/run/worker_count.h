// The worker count as the hidden field XianCheng spells it.
#pragma once

#include <QStringView>
#include <QtGlobal>
#include <optional>

namespace corvand {

// A 32-bit integer written the way the field's toolkit reads integers: an optional sign,
// then decimal digits, or "$", "0x" or "0X" and hexadecimal digits (up to eight, taken as
// the bits of a signed 32-bit number). Nothing else, not even a blank, is allowed.
std::optional<qint32> ParseWorkerCount(QStringView text);

}  // namespace corvand
