#pragma once

#include "records/records.h"

#include <QString>

#include <utility>

namespace corvand {

// A record as a run would hand it to a writer, with only the fields a test names.
inline LineRecord Record(int line, QString domain, LookupOutcome::Status status,
                         QString number = {}, QString reason = {}) {
  LineRecord record;
  record.lineNumber = line;
  record.domain = std::move(domain);
  record.status = status;
  record.number = std::move(number);
  record.reason = std::move(reason);
  return record;
}

}  // namespace corvand
