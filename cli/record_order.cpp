#include "record_order.h"

#include <algorithm>

namespace corvand {

InOrderRecords::InOrderRecords(int lineCount)
    : seen_(static_cast<size_t>(std::max(lineCount, 0)), false) {}

bool InOrderRecords::Has(int lineIndex) const {
  return lineIndex >= 0 && lineIndex < static_cast<int>(seen_.size()) &&
         seen_[static_cast<size_t>(lineIndex)];
}

QList<LineRecord> InOrderRecords::Add(int lineIndex, LineRecord record) {
  if (lineIndex < 0 || lineIndex >= static_cast<int>(seen_.size()) || Has(lineIndex)) {
    return {};
  }
  seen_[static_cast<size_t>(lineIndex)] = true;
  if (lineIndex != next_) {
    waiting_.emplace(lineIndex, std::move(record));
    return {};
  }
  QList<LineRecord> ready;
  ready.append(std::move(record));
  ++next_;
  ready += Ready();
  return ready;
}

QList<LineRecord> InOrderRecords::Ready() {
  QList<LineRecord> ready;
  // The map is sorted, so the loop stops at the first gap, erasing each entry it hands out.
  for (auto waiting = waiting_.begin(); waiting != waiting_.end() && waiting->first == next_;
       waiting = waiting_.erase(waiting), ++next_) {
    ready.append(std::move(waiting->second));
  }
  return ready;
}

}  // namespace corvand
