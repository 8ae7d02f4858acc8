/*
 * Counts LF breaks, plus one unless the text ends in one.
 */
#include "text/line_count.h"

namespace corvand {

int CountLines(QStringView text) {
  if (text.isEmpty()) return 0;
  const auto breaks = static_cast<int>(text.count(u'\n'));
  return text.back() == u'\n' ? breaks : breaks + 1;
}

}  // namespace corvand
