// How many columns a text takes where every character has a cell of its own: a spreadsheet's
// column, a terminal's line.
#pragma once

#include <QStringView>

namespace corvand {

// Two for a wide (East Asian) character, one for the rest.
int DisplayWidth(char32_t c);
int DisplayWidth(QStringView text);

}  // namespace corvand
