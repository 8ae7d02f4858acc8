// Puts records that arrive in any order back into input order, holding back those whose
// outcome is still in doubt until they are settled.
#pragma once

#include "records/records.h"

#include <QList>
#include <optional>
#include <vector>

namespace corvand {

class InOrderRecords {
 public:
  explicit InOrderRecords(int lineCount);

  // Takes the record of line `lineIndex` and returns the records that are now ready, in
  // order: the unbroken run from the first line not yet handed out. A second record for a
  // line, or one outside the list, is dropped. A `held` record waits, and so does every line
  // after it, until Settle.
  QList<LineRecord> Add(int lineIndex, LineRecord record, bool held = false);
  // The record of a held line, replaced; still held when `held`. Returns what is now ready.
  QList<LineRecord> Settle(int lineIndex, LineRecord record, bool held = false);

  // Every record not yet handed out, in order; a line with none gets `fill(lineIndex)`. A
  // record still held goes as it stands.
  template <typename Fill>
  QList<LineRecord> Drain(Fill fill) {
    QList<LineRecord> ready;
    for (; next_ < static_cast<int>(slots_.size()); ++next_) {
      auto& slot = slots_[static_cast<size_t>(next_)];
      ready.append(slot ? std::move(*slot) : fill(next_));
      slot.reset();
    }
    return ready;
  }

  bool Has(int lineIndex) const;
  bool IsHeld(int lineIndex) const;
  // The held records, in line order.
  QList<int> HeldLines() const;
  const std::optional<LineRecord>& At(int lineIndex) const;

 private:
  QList<LineRecord> Ready();

  std::vector<std::optional<LineRecord>> slots_;
  std::vector<bool> seen_;
  std::vector<bool> held_;
  int next_ = 0;
};

}  // namespace corvand
