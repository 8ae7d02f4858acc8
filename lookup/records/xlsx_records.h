// Records as an Excel workbook (xlsx, through libxlsxwriter): the header row
// "line, domain, status, number, reason" (or the window's Chinese names) in bold and frozen, an
// autofilter over it, columns as wide as their text, and every other cell a string, so nothing
// a site or a list holds is ever read as a number or a formula; the line numbers are strings
// too unless the words ask for numbers. Records are added in order and go to a temporary file as
// they come (the workbook never holds them all); the finished file is then handed over in blocks,
// so a caller that writes it to a device or a pipe sees every failure.
#pragma once

#include "records/records.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvand {

// The rows of one sheet below its header row; more records go on to further sheets,
// "records 2", "records 3", ..., each with its own header.
inline constexpr int kXlsxRecordsPerSheet = 1'048'575;
// The most characters a cell holds; a longer field is cut and ends in "…".
inline constexpr int kXlsxCellCharacters = 32'767;

class XlsxRecords {
 public:
  // `words` names the columns and statuses and says whether line numbers go as numbers.
  explicit XlsxRecords(int recordsPerSheet = kXlsxRecordsPerSheet,
                       SiteField site = SiteField::Absent,
                       CachedFields cached = CachedFields::Absent,
                       const RecordWords& words = kEnglishRecordWords);
  ~XlsxRecords();
  XlsxRecords(const XlsxRecords&) = delete;
  XlsxRecords& operator=(const XlsxRecords&) = delete;

  void Add(const LineRecord& record);

  // Takes a block of the finished file; gives the reason when it could not be written.
  using Sink = std::function<std::optional<QString>(const QByteArray& block)>;
  // Finishes the workbook and hands it to `sink` in blocks. Empty when all of it was
  // written, else why not (the first failure, the workbook's own or the sink's). Once only.
  QString Finish(const Sink& sink);

 private:
  struct Workbook;
  void NextSheet();
  void Fail(int error);

  std::unique_ptr<Workbook> book_;
  const int recordsPerSheet_;
};

// The text of one cell as the workbook gets it: the field cut to what a cell holds, its own
// "_xHHHH_" sequences kept as text (Excel would read them as escapes). Pure; for tests too.
QByteArray XlsxCellText(const QString& field);

// The display width of a text in a spreadsheet's columns: two for a wide (East Asian)
// character, one for the rest.
int XlsxDisplayWidth(QStringView text);

}  // namespace corvand
