#include "resume.h"

#include <QFile>
#include <QFileInfo>

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

QString Quoted(const QString& text) {
  return u'"' + text + u'"';
}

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
                                   const QStringList& domains) {
  if (!read.ok()) {
    return Refused(name + u": line "_s + QString::number(read.errorLine) +
                   u" of the file is no record: "_s + read.error);
  }
  EarlierAnswers answers;
  answers.byLine.resize(domains.size());
  QList<bool> seen(domains.size(), false);
  for (const LineRecord& record : read.records) {
    const int n = record.lineNumber;
    if (n > domains.size()) {
      return Refused(name + u" does not match the list: it has a record for line "_s +
                     QString::number(n) + u", the list has "_s + QString::number(domains.size()) +
                     (domains.size() == 1 ? u" line"_s : u" lines"_s));
    }
    const qsizetype index = n - 1;
    if (seen[index]) {
      return Refused(name + u" has two records for line "_s + QString::number(n));
    }
    seen[index] = true;
    if (record.domain != domains[index]) {
      return Refused(name + u" does not match the list: line "_s + QString::number(n) + u" is "_s +
                     Quoted(domains[index]) + u" in the list but "_s + Quoted(record.domain) +
                     u" in "_s + name);
    }
    if (IsAnswer(record.status)) answers.byLine[index] = record;
  }
  answers.ok = true;
  answers.unfinishedTail = read.unfinishedTail;
  return answers;
}

EarlierAnswers ReadEarlierAnswers(const QString& path, const QStringList& domains) {
  QFile file(path);
  if (QFileInfo(path).isDir()) return Refused(path + u" is a folder"_s);
  if (!file.open(QIODevice::ReadOnly)) {
    return Refused(u"cannot read "_s + path + u": "_s + file.errorString());
  }
  // A pipe has no size to check in advance, so the bound is kept while reading.
  QByteArray bytes;
  while (bytes.size() <= kMaxEarlierOutputBytes) {
    const QByteArray chunk = file.read(1 << 16);
    if (chunk.isEmpty()) break;
    bytes += chunk;
  }
  if (bytes.size() > kMaxEarlierOutputBytes) {
    return Refused(path + u" is larger than "_s + QString::number(kMaxEarlierOutputBytes >> 20) +
                   u" MiB, too large to be an earlier output"_s);
  }
  if (file.error() != QFileDevice::NoError) {
    return Refused(u"cannot read "_s + path + u": "_s + file.errorString());
  }
  return MatchEarlierRecords(ReadRecords(bytes), path, domains);
}

}  // namespace corvand
