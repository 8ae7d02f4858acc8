// Puts records that arrive in any order back into input order.
#pragma once

#include "records/records.h"

#include <QList>
#include <map>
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
    for (; next_ < static_cast<int>(seen_.size()); ++next_) {
      const auto waiting = waiting_.find(next_);
      if (waiting == waiting_.end()) {
        ready.append(fill(next_));
      } else {
        ready.append(std::move(waiting->second));
        waiting_.erase(waiting);
      }
    }
    return ready;
  }

  bool Has(int lineIndex) const;

 private:
  QList<LineRecord> Ready();

  // Only the records that came before an earlier line's: with a few workers a handful, where
  // a slot for every line of a list of millions would cost more than the list.
  std::map<int, LineRecord> waiting_;
  std::vector<bool> seen_;
  int next_ = 0;
};

}  // namespace corvand
