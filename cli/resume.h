// --resume: the records of an earlier run over the same list, checked against the list, so
// that lines already answered are not looked up again.
#pragma once

#include "records/record_reader.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvand {

struct EarlierAnswers {
  bool ok = false;
  QString error;  // when !ok: the first thing that does not fit, for a one-line message
  // One entry per list line: the earlier record when it was an answer (filed, not filed, no
  // details); failed and skipped lines, and lines the earlier run never reached, have none.
  QList<std::optional<LineRecord>> byLine;
  bool unfinishedTail = false;  // the file ended inside a record, which was left out
};

// An earlier output larger than this is no output of a list this program would read.
inline constexpr qint64 kMaxEarlierOutputBytes = qint64(512) << 20;

// Checks `read` (from the file `name`) against the domain fields this run writes for each
// list line (`domains`): a record for a line past the list's end, a second record for a line,
// a record that names another domain, or an unreadable one refuses the whole file.
EarlierAnswers MatchEarlierRecords(const RecordsRead& read, const QString& name,
                                   const QStringList& domains);

// Reads the file at `path` and matches it.
EarlierAnswers ReadEarlierAnswers(const QString& path, const QStringList& domains);

}  // namespace corvand
