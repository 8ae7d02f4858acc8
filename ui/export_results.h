// The export of the last run's records: one record per list line, as CSV for spreadsheets (with
// a byte-order mark, so they read the Chinese text as UTF-8), as TSV, as JSON Lines or as an
// Excel workbook, the same records the command line writes; or only what changed against the
// history. The files for spreadsheets (CSV, xlsx) name their columns, statuses and reasons in
// Chinese (kChineseRecordWords), and a workbook's line numbers are numbers; TSV and JSON Lines
// are for programs and read as the command line's. Needs no widgets.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QIODevice;

namespace corvand {

class RunRecords;

// Changes: only the lines whose answer changed against the history, one a line as
// `corvand-cli --format changes` prints them (domain, old, new; tab-separated), so a file from
// the window and one from a scheduled check read alike.
enum class ExportFormat { Csv, Tsv, JsonLines, Xlsx, Changes };

// The save dialog's name filters, CSV first, and last, when the window keeps a history, the
// changes only; the suffix of each comes from ExportSuffix.
QStringList ExportNameFilters(bool withChanges = false);
QString ExportSuffix(ExportFormat format);
// The format of a chosen file: the changes filter when it was chosen (its file is a report,
// whatever its name), else a suffix that names a format, else the chosen name filter, else CSV.
ExportFormat ExportFormatFor(const QString& path, const QString& nameFilter);

// Writes every record to `out`, which is open for writing; a record names the domain as it was
// looked up (RecordedDomain). Changes: the changed lines only. Empty when all of it was
// written, else why not.
QString WriteExport(QIODevice& out, const RunRecords& records, ExportFormat format);

// Lets a test put a device between the writer and the file (one that fails after N bytes).
using ExportDeviceWrap = std::function<std::unique_ptr<QIODevice>(QIODevice& file)>;

// Writes the export to `path` through a temporary file beside it, which replaces `path` only
// once every byte is written; on any failure `path` is left as it was. Empty on success, else
// the error text for the box.
QString SaveExport(const QString& path, const RunRecords& records, ExportFormat format,
                   const ExportDeviceWrap& wrap = {});

}  // namespace corvand
