#include "record_order.h"

#include <algorithm>

namespace corvand {

InOrderRecords::InOrderRecords(int lineCount)
    : slots_(static_cast<size_t>(std::max(lineCount, 0))),
      seen_(static_cast<size_t>(std::max(lineCount, 0)), false),
      held_(static_cast<size_t>(std::max(lineCount, 0)), false) {}

bool InOrderRecords::Has(int lineIndex) const {
  return lineIndex >= 0 && lineIndex < static_cast<int>(seen_.size()) &&
         seen_[static_cast<size_t>(lineIndex)];
}

bool InOrderRecords::IsHeld(int lineIndex) const {
  return Has(lineIndex) && held_[static_cast<size_t>(lineIndex)];
}

QList<int> InOrderRecords::HeldLines() const {
  QList<int> lines;
  for (int i = next_; i < static_cast<int>(held_.size()); ++i) {
    if (held_[static_cast<size_t>(i)]) lines.append(i);
  }
  return lines;
}

const std::optional<LineRecord>& InOrderRecords::At(int lineIndex) const {
  static const std::optional<LineRecord> none;
  if (lineIndex < 0 || lineIndex >= static_cast<int>(slots_.size())) return none;
  return slots_[static_cast<size_t>(lineIndex)];
}

QList<LineRecord> InOrderRecords::Add(int lineIndex, LineRecord record, bool held) {
  if (lineIndex < 0 || lineIndex >= static_cast<int>(slots_.size()) || Has(lineIndex)) {
    return {};
  }
  seen_[static_cast<size_t>(lineIndex)] = true;
  held_[static_cast<size_t>(lineIndex)] = held;
  slots_[static_cast<size_t>(lineIndex)] = std::move(record);
  return Ready();
}

QList<LineRecord> InOrderRecords::Settle(int lineIndex, LineRecord record, bool held) {
  // Only a record still waiting can change; one handed out is out.
  if (!IsHeld(lineIndex) || !slots_[static_cast<size_t>(lineIndex)]) return {};
  held_[static_cast<size_t>(lineIndex)] = held;
  slots_[static_cast<size_t>(lineIndex)] = std::move(record);
  return Ready();
}

QList<LineRecord> InOrderRecords::Ready() {
  QList<LineRecord> ready;
  for (; next_ < static_cast<int>(slots_.size()); ++next_) {
    auto& slot = slots_[static_cast<size_t>(next_)];
    if (!slot || held_[static_cast<size_t>(next_)]) break;
    ready.append(std::move(*slot));
    slot.reset();
  }
  return ready;
}

}  // namespace corvand
