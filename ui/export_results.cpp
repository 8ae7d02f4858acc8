#include "export_results.h"

#include "failure_text.h"
#include "records/records.h"
#include "records/xlsx_records.h"
#include "run/run_history.h"
#include "run_records.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <utility>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

struct FormatInfo {
  ExportFormat format;
  QStringView suffix;
  QStringView filter;
};

constexpr FormatInfo kFormats[] = {
    {ExportFormat::Csv, u"csv", u"CSV 表格 (*.csv)"},
    {ExportFormat::Tsv, u"tsv", u"制表符分隔文本 (*.tsv)"},
    {ExportFormat::JsonLines, u"jsonl", u"JSON Lines (*.jsonl)"},
    {ExportFormat::Xlsx, u"xlsx", u"Excel 工作簿 (*.xlsx)"},
};
// Not a format of records but a report: offered apart, and never told by its suffix, which a
// tab-separated file of records shares.
constexpr FormatInfo kChanges = {ExportFormat::Changes, u"tsv", u"只导出备案变化 (*.tsv)"};

// Records are gathered into blocks of about this size, so a long list is neither written a
// record at a time nor held whole in memory.
constexpr qsizetype kBlockBytes = 64 * 1024;

bool WriteAll(QIODevice& out, const QByteArray& bytes) {
  return out.write(bytes) == bytes.size();
}

QString WriteError(const QIODevice& out) {
  const QString why = out.errorString();
  return why.isEmpty() ? u"写入失败"_s : why;
}

// The window's words for a reason, worked out once a reason. Working them out tries the
// reason against a table of patterns, which cost an export of a million failed lines seconds
// where writing the rows took a fraction of one; a run's failures share a handful of reasons.
class ReasonTexts {
 public:
  QString Of(FetchFailureKind kind, const QString& reason) {
    const Key key{static_cast<int>(kind), reason};
    if (const auto found = texts_.constFind(key); found != texts_.cend()) return *found;
    QString text = FailureReasonText(kind, reason);
    // Reasons that name a domain each may all differ: those are not kept past the limit.
    if (texts_.size() < kMostKept) texts_.insert(key, text);
    return text;
  }

 private:
  using Key = std::pair<int, QString>;
  static constexpr qsizetype kMostKept = 1024;
  QHash<Key, QString> texts_;
};

// Line `i`'s record as an export writes it. It names what was looked up of the line, as the
// command line's records do, so that an export can finish its run through corvand-cli
// --resume. A file for spreadsheets gives the reason in the window's words (`reasons` set);
// the machine formats keep the engine's.
LineRecord ExportedRecord(const RunRecords& records, int i, ReasonTexts* reasons) {
  LineRecord record = records.At(i);
  record.domain = RecordedDomain(record.domain);
  if (reasons && !record.reason.isEmpty()) {
    record.reason = reasons->Of(records.FailureKindAt(i), record.reason);
  }
  return record;
}

// A workbook is made whole in a temporary file of its own, then copied to `out` in blocks.
QString WriteWorkbook(QIODevice& out, const RunRecords& records) {
  XlsxRecords xlsx(kXlsxRecordsPerSheet,
                   records.NamesSites() ? SiteField::Present : SiteField::Absent,
                   CachedFields::Absent, kChineseRecordWords);
  ReasonTexts reasons;
  for (int i = 0; i < records.LineCount(); ++i) xlsx.Add(ExportedRecord(records, i, &reasons));
  return xlsx.Finish([&out](const QByteArray& block) -> std::optional<QString> {
    if (WriteAll(out, block)) return std::nullopt;
    return WriteError(out);
  });
}

QString WriteChanges(QIODevice& out, const RunRecords& records) {
  QByteArray block;
  for (const int line : records.ChangedLines()) {
    const std::optional<RunRecords::LineChange> change = records.ChangeAt(line);
    block += FormatChangeLine(RecordedDomain(records.At(line).domain), AnswerText(change->before),
                              AnswerText(change->now));
  }
  if (!block.isEmpty() && !WriteAll(out, block)) return WriteError(out);
  return {};
}

}  // namespace

QStringList ExportNameFilters(bool withChanges) {
  QStringList filters;
  for (const FormatInfo& info : kFormats) filters.append(info.filter.toString());
  if (withChanges) filters.append(kChanges.filter.toString());
  return filters;
}

QString ExportSuffix(ExportFormat format) {
  if (format == kChanges.format) return kChanges.suffix.toString();
  for (const FormatInfo& info : kFormats) {
    if (info.format == format) return info.suffix.toString();
  }
  return u"csv"_s;
}

ExportFormat ExportFormatFor(const QString& path, const QString& nameFilter) {
  if (nameFilter == kChanges.filter) return kChanges.format;
  const QString suffix = QFileInfo(path).suffix();
  for (const FormatInfo& info : kFormats) {
    if (suffix.compare(info.suffix, Qt::CaseInsensitive) == 0) return info.format;
  }
  for (const FormatInfo& info : kFormats) {
    if (nameFilter == info.filter) return info.format;
  }
  return ExportFormat::Csv;
}

QString WriteExport(QIODevice& out, const RunRecords& records, ExportFormat format) {
  if (format == ExportFormat::Xlsx) return WriteWorkbook(out, records);
  if (format == ExportFormat::Changes) return WriteChanges(out, records);
  QByteArray block;
  block.reserve(kBlockBytes + 1024);
  const SiteField site = records.NamesSites() ? SiteField::Present : SiteField::Absent;
  if (format == ExportFormat::Csv) {
    block += kUtf8Bom;
    block += CsvHeader(site, CachedFields::Absent, kChineseRecordWords);
  }
  ReasonTexts reasons;
  for (int i = 0; i < records.LineCount(); ++i) {
    const LineRecord record =
        ExportedRecord(records, i, format == ExportFormat::Csv ? &reasons : nullptr);
    switch (format) {
      case ExportFormat::Csv:
        block += FormatCsv(record, site, CachedFields::Absent, kChineseRecordWords);
        break;
      case ExportFormat::Tsv:
        block += FormatTsv(record, site);
        break;
      case ExportFormat::JsonLines:
        block += FormatJsonLine(record, site);
        break;
      case ExportFormat::Xlsx:
      case ExportFormat::Changes:
        break;
    }
    if (block.size() >= kBlockBytes) {
      if (!WriteAll(out, block)) return WriteError(out);
      block.clear();
    }
  }
  if (!block.isEmpty() && !WriteAll(out, block)) return WriteError(out);
  return {};
}

QString SaveExport(const QString& path, const RunRecords& records, ExportFormat format,
                   const ExportDeviceWrap& wrap) {
  const QString shown = QDir::toNativeSeparators(path);
  QSaveFile file(path);
  // Never written in place: a failure part way must not leave half a file under the name.
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly)) {
    return u"无法保存导出文件 "_s + shown + u"：\n"_s + file.errorString();
  }
  QString error;
  if (wrap) {
    const std::unique_ptr<QIODevice> device = wrap(file);
    error = WriteExport(*device, records, format);
  } else {
    error = WriteExport(file, records, format);
  }
  if (!error.isEmpty()) {
    file.cancelWriting();
    return u"无法保存导出文件 "_s + shown + u"：\n"_s + error;
  }
  if (!file.commit()) {
    return u"无法保存导出文件 "_s + shown + u"：\n"_s + file.errorString();
  }
  return {};
}

}  // namespace corvand
