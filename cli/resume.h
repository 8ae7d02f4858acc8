// --resume: the records of an earlier run over the same list, checked against the list, so
// that lines already answered are not looked up again.
#pragma once

#include "list_text.h"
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

// An earlier output larger than this is refused. The outputs of the largest lists this
// program reads (4 Mi lines of ordinary domains) stay below it, and reading a file up to it
// keeps the program under 500 MB, whatever the file (a pipe, /dev/zero).
inline constexpr qint64 kMaxEarlierOutputBytes = qint64(384) << 20;

// Checks `read` (from the file `name`) against the domain fields this run writes for each
// list line (`domains`): a record for a line past the list's end, a second record for a line,
// a record that names another domain, or an unreadable one refuses the whole file. The error
// quotes the file's text escaped and cut short, as QuotedText does.
EarlierAnswers MatchEarlierRecords(const RecordsRead& read, const QString& name,
                                   const ListText& domains);

// Reads the file at `path`, at most `maxBytes` of it, and matches it. A file that holds a NUL
// byte is refused as soon as it is read.
EarlierAnswers ReadEarlierAnswers(const QString& path, const ListText& domains,
                                  qint64 maxBytes = kMaxEarlierOutputBytes);

}  // namespace corvand
