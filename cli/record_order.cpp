#include "record_order.h"

#include <algorithm>

namespace corvand {

InOrderRecords::InOrderRecords(int lineCount)
    : slots_(static_cast<size_t>(std::max(lineCount, 0))),
      seen_(static_cast<size_t>(std::max(lineCount, 0)), false) {}

bool InOrderRecords::Has(int lineIndex) const {
  return lineIndex >= 0 && lineIndex < static_cast<int>(seen_.size()) &&
         seen_[static_cast<size_t>(lineIndex)];
}

QList<LineRecord> InOrderRecords::Add(int lineIndex, LineRecord record) {
  if (lineIndex < 0 || lineIndex >= static_cast<int>(slots_.size()) || Has(lineIndex)) {
    return {};
  }
  seen_[static_cast<size_t>(lineIndex)] = true;
  slots_[static_cast<size_t>(lineIndex)] = std::move(record);
  return Ready();
}

QList<LineRecord> InOrderRecords::Ready() {
  QList<LineRecord> ready;
  for (; next_ < static_cast<int>(slots_.size()); ++next_) {
    auto& slot = slots_[static_cast<size_t>(next_)];
    if (!slot) break;
    ready.append(std::move(*slot));
    slot.reset();
  }
  return ready;
}

}  // namespace corvand
