/*
 * Reads an earlier output within a byte bound, parses it into records, and checks each record
 * against this run's domain list. Only the answers are kept, by line index. Any mismatch returns
 * Refused, which sets only the error and leaves ok false.
 */
#include "resume.h"

#include "bounded_read.h"
#include "text/quoted_text.h"

#include <QFile>
#include <QFileInfo>
#include <limits>

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

EarlierAnswers Refused(QString error) {
  EarlierAnswers answers;
  answers.error = std::move(error);
  return answers;
}

bool IsAnswer(LookupOutcome::Status status) {
  return status == LookupOutcome::Status::Filed || status == LookupOutcome::Status::NotFiled ||
         status == LookupOutcome::Status::NoDetails;
}

}  // namespace

EarlierAnswers MatchEarlierRecords(const RecordsRead& read, const QString& name,
                                   const ListText& domains) {
  const QString file = QuotedText(name, kQuotedPathLength);
  if (!read.ok()) {
    return Refused(file + u": line "_s + QString::number(read.errorLine) +
                   u" of the file is no record: "_s + read.error);
  }
  EarlierAnswers answers;
  answers.byLine.resize(domains.size());
  QList<bool> seen(domains.size(), false);
  for (const LineRecord& record : read.records) {
    const int n = record.lineNumber;
    // Record line numbers are 1-based, so line n lives at index n − 1.
    if (n > domains.size()) {
      return Refused(file + u" does not match the list: it has a record for line "_s +
                     QString::number(n) + u", the list has "_s + QString::number(domains.size()) +
                     (domains.size() == 1 ? u" line"_s : u" lines"_s));
    }
    const qsizetype index = n - 1;
    if (seen[index]) {
      return Refused(file + u" has two records for line "_s + QString::number(n));
    }
    seen[index] = true;
    // The domain must equal the list's text exactly.
    if (record.domain != domains[index]) {
      return Refused(file + u" does not match the list: line "_s + QString::number(n) + u" is "_s +
                     QuotedText(domains[index]) + u" in the list but "_s +
                     QuotedText(record.domain) + u" in "_s + file);
    }
    // Failed and skipped records are still checked above, so a mismatch in one of them refuses the
    // file too.
    if (IsAnswer(record.status)) answers.byLine[index] = record;
  }
  answers.ok = true;
  // Passed on so that the caller can tell that a record at the end was left out.
  answers.unfinishedTail = read.unfinishedTail;
  return answers;
}

EarlierAnswers ReadEarlierAnswers(const QString& path, const ListText& domains, qint64 maxBytes) {
  const QString file = QuotedText(path, kQuotedPathLength);
  if (QFileInfo(path).isDir()) return Refused(file + u" is a folder"_s);
  QFile device(path);
  if (!device.open(QIODevice::ReadOnly)) {
    return Refused(u"cannot read "_s + file + u": "_s + device.errorString());
  }
  // A pipe or a device has no size to check in advance, so the bound is kept while reading.
  BoundedInput input = ReadBounded(device, maxBytes, std::numeric_limits<qsizetype>::max());
  switch (input.end) {
    case BoundedInput::End::Whole:
      break;
    case BoundedInput::End::Unreadable:
      return Refused(u"cannot read "_s + file + u": "_s + input.error);
    case BoundedInput::End::TooLarge:
      // The MiB figure is rounded down: the default bound shows as 384.
      return Refused(file + u" is larger than "_s + QString::number(maxBytes >> 20) +
                     u" MiB, too large to be an earlier output"_s);
    case BoundedInput::End::AtNul:
      // Every format escapes a NUL; a file with a raw one was never written by this program.
      return Refused(file + u": line "_s + QString::number(input.bytes.count('\n') + 1) +
                     u" holds a NUL byte, which no earlier output holds"_s);
  }
  RecordsRead read = ReadRecords(input.bytes);
  // Drops the raw bytes once they are parsed, so they are not held beside the records while
  // matching.
  input.bytes = QByteArray();
  return MatchEarlierRecords(read, path, domains);
}

}  // namespace corvand
