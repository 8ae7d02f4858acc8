#include "records/xlsx_records.h"
#include "text/display_width.h"

#include <xlsxwriter.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <vector>

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

// The site's column comes after the five, only when the run's sites were described; then the
// two that tell an answer from the history, only when the run may take such answers.
constexpr int kColumns = 8;
// Wide enough for a long domain, not so wide that a stray line pushes the rest off screen.
constexpr int kMaxColumnWidth = 80;
constexpr qint64 kBlockBytes = 64 * 1024;

bool IsHex(QChar c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// "_x" + four hex digits + "_" at `i`: what the xlsx format reads as an escaped character.
bool EscapeLooksLikeAt(QStringView text, qsizetype i) {
  if (i + 7 > text.size() || text[i] != u'_' || text[i + 1] != u'x' || text[i + 6] != u'_') {
    return false;
  }
  return std::all_of(text.begin() + i + 2, text.begin() + i + 6, IsHex);
}

}  // namespace

QByteArray XlsxCellText(const QString& field) {
  // Most fields (domains, numbers, reasons) need nothing done: no underscore, no surrogate
  // or non-character, and short.
  const bool plain =
      field.size() < kXlsxCellCharacters && std::none_of(field.begin(), field.end(), [](QChar c) {
        return c == u'_' || c.isSurrogate() || c.unicode() >= 0xFFFE;
      });
  if (plain) return field.toUtf8();
  QString cell;
  cell.reserve(field.size());
  const QStringView text(field);
  // Characters as a cell's limit counts them: a pair of surrogates as two, as a spreadsheet
  // does, and an escape as its seven.
  qsizetype counted = 0;
  // Where the text stops if it turns out too long, leaving room for the "…" that says so.
  qsizetype cutAt = -1;
  for (qsizetype i = 0; i < text.size();) {
    const bool pair =
        text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
    QStringView piece = text.mid(i, pair ? 2 : 1);
    // An unpaired surrogate has no UTF-8 form, and U+FFFE and U+FFFF no place in XML.
    static const QString kReplacement(QChar::ReplacementCharacter);
    if (!pair && (text[i].isSurrogate() || text[i] == QChar(0xFFFE) || text[i] == QChar(0xFFFF))) {
      piece = kReplacement;
    }
    // A literal "_x0041_" would read back as "A": its underscore goes as the escape of itself.
    static const QString kUnderscore = u"_x005F_"_s;
    const bool escaped = EscapeLooksLikeAt(text, i);
    const qsizetype length = escaped ? 7 : piece.size();
    if (cutAt < 0 && counted + length > kXlsxCellCharacters - 1) cutAt = cell.size();
    counted += length;
    if (counted > kXlsxCellCharacters) break;
    if (escaped) {
      cell += kUnderscore;
    } else {
      cell += piece;
    }
    i += pair ? 2 : 1;
  }
  if (counted > kXlsxCellCharacters) {
    cell.truncate(cutAt);
    cell += u'…';
  }
  return cell.toUtf8();
}

int XlsxDisplayWidth(QStringView text) {
  return DisplayWidth(text);
}

struct XlsxRecords::Workbook {
  QTemporaryDir dir;
  QByteArray path;
  QByteArray tmpdir;
  lxw_workbook* workbook = nullptr;
  lxw_worksheet* sheet = nullptr;
  lxw_format* bold = nullptr;
  int sheets = 0;
  int rows = 0;  // records on the current sheet
  const RecordWords* words = &kEnglishRecordWords;
  // The fields written, as indexes into the words' columns.
  std::vector<std::size_t> columns;
  std::array<int, kColumns> widths{};
  QString error;

  ~Workbook() {
    if (workbook) lxw_workbook_free(workbook);
  }

  // The columns' widths and the autofilter, which the format keeps apart from the rows and
  // libxlsxwriter writes when the workbook closes.
  void EndSheet() {
    if (!sheet) return;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const double width = std::min(widths[c] + 2, kMaxColumnWidth);
      worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width,
                           nullptr);
    }
    worksheet_autofilter(sheet, 0, 0, static_cast<lxw_row_t>(rows),
                         static_cast<lxw_col_t>(columns.size() - 1));
  }
};

XlsxRecords::XlsxRecords(int recordsPerSheet, SiteField site, CachedFields cached,
                         const RecordWords& words)
    : book_(std::make_unique<Workbook>()), recordsPerSheet_(std::max(recordsPerSheet, 1)) {
  book_->words = &words;
  book_->columns = {0, 1, 2, 3, 4};
  if (site == SiteField::Present) book_->columns.push_back(5);
  if (cached == CachedFields::Present) book_->columns.insert(book_->columns.end(), {6, 7});
  if (!book_->dir.isValid()) {
    book_->error = u"cannot make a temporary folder: "_s + book_->dir.errorString();
    return;
  }
  book_->path = QFile::encodeName(book_->dir.filePath(u"records.xlsx"_s));
  book_->tmpdir = QFile::encodeName(book_->dir.path());
  // Rows go to a temporary file as they come: a million records never sit in memory. The
  // strings go inline in their cells then, which also keeps the workbook free of a shared
  // table as large as the records.
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = book_->tmpdir.data();
  options.use_zip64 = LXW_TRUE;
  book_->workbook = workbook_new_opt(book_->path.constData(), &options);
  if (!book_->workbook) {
    book_->error = u"cannot start the workbook"_s;
    return;
  }
  book_->bold = workbook_add_format(book_->workbook);
  format_set_bold(book_->bold);
}

XlsxRecords::~XlsxRecords() = default;

void XlsxRecords::Fail(int error) {
  if (book_->error.isEmpty()) {
    book_->error = QString::fromUtf8(lxw_strerror(static_cast<lxw_error>(error)));
  }
}

void XlsxRecords::NextSheet() {
  Workbook& book = *book_;
  book.EndSheet();
  ++book.sheets;
  const QByteArray name =
      book.sheets == 1 ? QByteArray("records") : "records " + QByteArray::number(book.sheets);
  book.sheet = workbook_add_worksheet(book.workbook, name.constData());
  if (!book.sheet) {
    book.error = u"cannot add a sheet to the workbook"_s;
    return;
  }
  book.rows = 0;
  for (std::size_t c = 0; c < book.columns.size(); ++c) {
    const QString title = book.words->columns[book.columns[c]].toString();
    book.widths[c] = XlsxDisplayWidth(title);
    const int error = worksheet_write_string(book.sheet, 0, static_cast<lxw_col_t>(c),
                                             title.toUtf8().constData(), book.bold);
    if (error != LXW_NO_ERROR) return Fail(error);
  }
  worksheet_freeze_panes(book.sheet, 1, 0);
}

void XlsxRecords::Add(const LineRecord& record) {
  Workbook& book = *book_;
  if (!book.error.isEmpty()) return;
  if (!book.sheet || book.rows == recordsPerSheet_) NextSheet();
  if (!book.error.isEmpty()) return;
  ++book.rows;
  const std::array<QString, kColumns> fields{QString::number(record.lineNumber),
                                             record.domain,
                                             book.words->Status(record.status),
                                             record.number,
                                             record.reason,
                                             record.site,
                                             CachedWord(record),
                                             AnsweredText(record)};
  for (std::size_t c = 0; c < book.columns.size(); ++c) {
    const QString& field = fields[book.columns[c]];
    // An empty field is no cell, as a spreadsheet leaves it.
    if (field.isEmpty()) continue;
    int& width = book.widths[c];
    // Only the first stretch of a long field counts: the column stops widening long before.
    width = std::max(width, XlsxDisplayWidth(QStringView(field).left(kMaxColumnWidth)));
    if (book.columns[c] == 0 && book.words->numericLines) {
      const int error = worksheet_write_number(book.sheet, static_cast<lxw_row_t>(book.rows), 0,
                                               static_cast<double>(record.lineNumber), nullptr);
      if (error != LXW_NO_ERROR) return Fail(error);
      continue;
    }
    const int error =
        worksheet_write_string(book.sheet, static_cast<lxw_row_t>(book.rows),
                               static_cast<lxw_col_t>(c), XlsxCellText(field).constData(), nullptr);
    if (error != LXW_NO_ERROR) return Fail(error);
  }
}

QString XlsxRecords::Finish(const Sink& sink) {
  Workbook& book = *book_;
  if (book.error.isEmpty() && !book.sheet) NextSheet();
  if (!book.error.isEmpty()) return book.error;
  if (!book.workbook) return u"the workbook is finished already"_s;
  book.EndSheet();
  const lxw_error closed = workbook_close(book.workbook);
  // Closing frees the workbook whatever came of it.
  book.workbook = nullptr;
  if (closed != LXW_NO_ERROR) {
    Fail(closed);
    return book.error;
  }
  QFile file(QFile::decodeName(book.path));
  if (!file.open(QIODevice::ReadOnly)) {
    return u"cannot read the finished workbook: "_s + file.errorString();
  }
  while (true) {
    const QByteArray block = file.read(kBlockBytes);
    if (block.isEmpty()) break;
    if (const std::optional<QString> failure = sink(block)) return *failure;
  }
  if (file.error() != QFileDevice::NoError) {
    return u"cannot read the finished workbook: "_s + file.errorString();
  }
  return {};
}

}  // namespace corvand
