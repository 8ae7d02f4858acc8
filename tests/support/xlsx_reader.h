// An xlsx file as a spreadsheet reader sees it: Python's openpyxl reads it in a child process
// and reports every sheet's cells, frozen pane, autofilter and column widths.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QSysInfo>
#include <optional>

namespace corvand::test {

struct XlsxCell {
  QString value;  // with _xHHHH_ escapes undone, as a spreadsheet shows it
  QString type;   // "s" for a string, "n" for a number (and for no cell), "f" for a formula
  bool bold = false;
  bool present = false;  // false: no cell there
};

struct XlsxSheet {
  QString title;
  QString frozen;  // the first unfrozen cell, "A2" under a frozen header row
  QString filter;  // the autofilter's range, "A1:E4"
  QMap<QString, double> widths;
  QList<QList<XlsxCell>> rows;
};

struct XlsxRead {
  QList<XlsxSheet> sheets;
  QString error;  // the reader's complaint; empty when it read the file
};

// Empty where ReadXlsx works; otherwise why it cannot, for the test's skip message.
inline QString XlsxReaderMissing() {
  if (QSysInfo::productType() == QStringLiteral("windows")) {
    return QStringLiteral(
        "workbooks are read back by the host's Python (openpyxl), which a Windows program "
        "cannot hand its files to");
  }
  return {};
}

inline XlsxRead ReadXlsx(const QString& path) {
  XlsxRead read;
  QProcess reader;
  reader.start(QString::fromUtf8(CORVAND_PYTHON3), {QString::fromUtf8(CORVAND_XLSX_CELLS), path});
  if (!reader.waitForFinished(120'000) || reader.exitStatus() != QProcess::NormalExit ||
      reader.exitCode() != 0) {
    read.error = QString::fromUtf8(reader.readAllStandardError()) + reader.errorString();
    return read;
  }
  const QJsonDocument json = QJsonDocument::fromJson(reader.readAllStandardOutput());
  for (const QJsonValue& sheetValue : json.object().value(u"sheets").toArray()) {
    const QJsonObject sheetObject = sheetValue.toObject();
    XlsxSheet sheet;
    sheet.title = sheetObject.value(u"title").toString();
    sheet.frozen = sheetObject.value(u"freeze").toString();
    sheet.filter = sheetObject.value(u"filter").toString();
    const QJsonObject widths = sheetObject.value(u"widths").toObject();
    for (auto it = widths.begin(); it != widths.end(); ++it) {
      sheet.widths.insert(it.key(), it.value().toDouble());
    }
    for (const QJsonValue& rowValue : sheetObject.value(u"rows").toArray()) {
      QList<XlsxCell> row;
      for (const QJsonValue& cellValue : rowValue.toArray()) {
        const QJsonObject cellObject = cellValue.toObject();
        XlsxCell cell;
        cell.present = !cellObject.value(u"v").isNull();
        cell.value = cellObject.value(u"v").toVariant().toString();
        cell.type = cellObject.value(u"t").toString();
        cell.bold = cellObject.value(u"b").toBool();
        row.append(cell);
      }
      sheet.rows.append(row);
    }
    read.sheets.append(sheet);
  }
  return read;
}

}  // namespace corvand::test
