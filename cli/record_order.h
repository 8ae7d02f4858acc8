// Puts records that arrive in any order back into input order.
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
  // line, or one outside the list, is dropped.
  QList<LineRecord> Add(int lineIndex, LineRecord record);

  // Every record not yet handed out, in order; a line with none gets `fill(lineIndex)`.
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

 private:
  QList<LineRecord> Ready();

  std::vector<std::optional<LineRecord>> slots_;
  std::vector<bool> seen_;
  int next_ = 0;
};

}  // namespace corvand
