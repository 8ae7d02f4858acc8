// Records as an xlsx workbook, read back by a spreadsheet reader: the same cells as the
// records, every one a string, the header bold and frozen, an autofilter, columns that fit,
// further sheets past a sheet's rows, and a failing write seen.
#include "records/xlsx_records.h"
#include "support/line_records.h"
#include "support/temp_files.h"
#include "support/xlsx_reader.h"

#include <gtest/gtest.h>

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;
using Status = LookupOutcome::Status;

class XlsxTest : public test::TempDirTest {
 protected:
  // The workbook of `records`, written to a file and read back.
  test::XlsxRead WriteAndRead(const QList<LineRecord>& records,
                              int perSheet = kXlsxRecordsPerSheet) {
    // perSheet sets how many record rows a sheet takes before the next sheet starts, so a small
    // value reaches further sheets with few records.
    XlsxRecords xlsx(perSheet);
    for (const LineRecord& record : records) xlsx.Add(record);
    const QString path = dir.filePath(u"records.xlsx"_s);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // Finish hands the workbook to this sink in blocks; a returned string stops it and becomes
    // Finish's result, and an empty QString means every block went through.
    const QString error = xlsx.Finish([&file](const QByteArray& block) -> std::optional<QString> {
      // A short write counts as a failure, so a full disk shows as an error rather than a cut
      // file.
      if (file.write(block) != block.size()) return file.errorString();
      return std::nullopt;
    });
    EXPECT_EQ(error, QString());
    file.close();
    test::XlsxRead read = test::ReadXlsx(path);
    // The reader's own error must be empty too, so a workbook it cannot parse fails here.
    EXPECT_EQ(read.error, QString());
    return read;
  }

  static void ExpectRow(const QList<test::XlsxCell>& row, const QStringList& fields) {
    for (qsizetype c = 0; c < fields.size(); ++c) {
      SCOPED_TRACE(c);
      // An empty field must have no cell: either the row ends before this column or the cell there
      // is marked not present.
      if (fields[c].isEmpty()) {
        // No cell, as a spreadsheet leaves an empty field.
        if (c < row.size()) {
          EXPECT_FALSE(row[c].present) << row[c].value.toStdString();
        }
        continue;
      }
      ASSERT_LT(c, row.size());
      EXPECT_EQ(row[c].value, fields[c]);
      // Type s is a shared-string cell, so text such as 007, -1 or TRUE must stay text rather than
      // become a number or boolean.
      EXPECT_EQ(row[c].type, u"s"_s);
      EXPECT_FALSE(row[c].bold);
    }
  }
};

// The header row, in column order A to E.
const QStringList kHeader{u"line"_s, u"domain"_s, u"status"_s, u"number"_s, u"reason"_s};

TEST_F(XlsxTest, EveryFieldReadsBackAsTheStringItWas) {
  // Longer than a cell may hold, so the eleventh record checks the visible cut.
  const QString longField = QString(40'000, u'a');
  // Fields a spreadsheet might act on: formulas, signs, leading zeros, an exponent, TRUE, control
  // characters, text shaped like _xHHHH_ escapes, a lone surrogate and an overlong field; each
  // must read back unchanged except where adjusted below.
  const QList<LineRecord> records{
      Record(1, u"a.example"_s, Status::Filed, u"京ICP备00000001号-1"_s),
      Record(2, u"=HYPERLINK(\"http://x\",\"y\")"_s, Status::NotFiled),
      Record(3, u"+SUM(A1:A2)"_s, Status::NoDetails),
      Record(4, u"-1"_s, Status::Failed, {}, u"@cmd|' /C calc'!A0"_s),
      Record(5, u"007"_s, Status::Filed, u"1e5"_s),
      Record(6, u"TRUE"_s, Status::Skipped, {}, u"not looked up: the run was stopped"_s),
      Record(7, u"例子.测试"_s, Status::Filed, u"粤B2-20090059-5"_s),
      Record(8,
             u"a\x01"
             "b\x1f"
             "c\x7f"_s,
             Status::Failed, {}, u"tab\there, line\nbreak"_s),
      Record(9, u"_x0041_ and _x005F_x0041_"_s, Status::NotFiled),
      Record(10, u"emoji \U0001F600 and a lone \xD800 surrogate"_s, Status::NotFiled),
      Record(11, longField, Status::NotFiled),
  };
  const test::XlsxRead read = WriteAndRead(records);
  ASSERT_EQ(read.sheets.size(), 1);
  const test::XlsxSheet& sheet = read.sheets[0];
  EXPECT_EQ(sheet.title, u"records"_s);
  EXPECT_EQ(sheet.frozen, u"A2"_s);
  // The filter spans the header and eleven records across the five columns.
  EXPECT_EQ(sheet.filter, u"A1:E12"_s);
  ASSERT_EQ(sheet.rows.size(), records.size() + 1);
  for (qsizetype c = 0; c < kHeader.size(); ++c) {
    EXPECT_EQ(sheet.rows[0][c].value, kHeader[c]);
    EXPECT_TRUE(sheet.rows[0][c].bold);
  }
  for (qsizetype i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const LineRecord& r = records[i];
    QString domain = r.domain;
    // A lone surrogate has no UTF-8 form, so it reads back as the replacement character.
    if (r.lineNumber == 10) domain.replace(QChar(0xD800), QChar(QChar::ReplacementCharacter));
    // An overlong field keeps kXlsxCellCharacters - 1 characters and ends in an ellipsis, so the
    // cut shows.
    if (r.lineNumber == 11) domain = QString(kXlsxCellCharacters - 1, u'a') + u'…';
    ExpectRow(sheet.rows[i + 1],
              {QString::number(r.lineNumber), domain, StatusName(r.status), r.number, r.reason});
  }
  // Columns fit their text: the number column takes the Chinese number's width, the domain
  // column stops at its most, the status column fits "no-details".
  EXPECT_GE(sheet.widths.value(u"D"_s), XlsxDisplayWidth(u"京ICP备00000001号-1"));
  // Width follows XlsxDisplayWidth of the longest text, with up to 3 of margin allowed.
  EXPECT_LE(sheet.widths.value(u"D"_s), XlsxDisplayWidth(u"京ICP备00000001号-1") + 3);
  // The domain column is held to about 80 even though its longest text is 40,000 characters.
  EXPECT_LE(sheet.widths.value(u"B"_s), 83);
  EXPECT_GE(sheet.widths.value(u"B"_s), 80);
  EXPECT_GE(sheet.widths.value(u"C"_s), 10);
  EXPECT_LE(sheet.widths.value(u"C"_s), 13);
}

TEST_F(XlsxTest, RecordsPastASheetsRowsGoOnToFurtherSheetsInOrder) {
  QList<LineRecord> records;
  for (int i = 1; i <= 7; ++i) records.append(Record(i, u"d%1.example"_s.arg(i), Status::NotFiled));
  // Seven records at three a sheet give sheets of 3, 3 and 1 records, each under its own header.
  const test::XlsxRead read = WriteAndRead(records, 3);
  ASSERT_EQ(read.sheets.size(), 3);
  const QStringList titles{u"records"_s, u"records 2"_s, u"records 3"_s};
  int line = 1;
  for (qsizetype s = 0; s < read.sheets.size(); ++s) {
    SCOPED_TRACE(s);
    const test::XlsxSheet& sheet = read.sheets[s];
    EXPECT_EQ(sheet.title, titles[s]);
    EXPECT_EQ(sheet.frozen, u"A2"_s);
    ASSERT_FALSE(sheet.rows.isEmpty());
    EXPECT_EQ(sheet.rows[0][1].value, u"domain"_s);
    EXPECT_TRUE(sheet.rows[0][1].bold);
    // Each sheet's filter spans only its own rows: a full sheet of 4 rows gives A1:E4, the last
    // sheet A1:E2.
    EXPECT_EQ(sheet.filter, u"A1:E"_s + QString::number(sheet.rows.size()));
    for (qsizetype r = 1; r < sheet.rows.size(); ++r, ++line) {
      EXPECT_EQ(sheet.rows[r][1].value, u"d%1.example"_s.arg(line));
    }
  }
  // Line reaches 8 only if all seven records were seen once each, in order.
  EXPECT_EQ(line, 8);
}

TEST_F(XlsxTest, NoRecordsIsAHeaderRowAlone) {
  // With no records one sheet is still written, holding the header.
  const test::XlsxRead read = WriteAndRead({});
  ASSERT_EQ(read.sheets.size(), 1);
  ASSERT_EQ(read.sheets[0].rows.size(), 1);
  EXPECT_EQ(read.sheets[0].rows[0][4].value, u"reason"_s);
}

TEST(XlsxFinish, AWriteThatFailsIsReportedWithItsReason) {
  XlsxRecords xlsx;
  // Twenty thousand records make the workbook large enough to reach the sink in more than one
  // block.
  for (int i = 1; i <= 20'000; ++i) {
    xlsx.Add(Record(i, u"domain-%1.example"_s.arg(i * 7919), Status::Filed, QString::number(i)));
  }
  int blocks = 0;
  const QString error = xlsx.Finish([&blocks](const QByteArray&) -> std::optional<QString> {
    // The second block fails, as a full disk would.
    if (++blocks == 2) return u"No space left on device"_s;
    return std::nullopt;
  });
  EXPECT_EQ(error, u"No space left on device"_s);
  // No block is offered after the failing one.
  EXPECT_EQ(blocks, 2);
  // Finish works once; a second call returns this text instead of writing again.
  EXPECT_EQ(xlsx.Finish([](const QByteArray&) { return std::nullopt; }),
            u"the workbook is finished already"_s);
}

TEST(XlsxCellText, KeepsWhatACellHoldsAndCutsTheRestVisibly) {
  const QString exact(kXlsxCellCharacters, u'a');
  // XlsxCellText gives a cell's UTF-8 bytes, keeping at most kXlsxCellCharacters UTF-16 units and
  // cutting a longer text to one less plus an ellipsis.
  EXPECT_EQ(XlsxCellText(exact), exact.toUtf8());
  const QString over = exact + u'b';
  EXPECT_EQ(XlsxCellText(over), (QString(kXlsxCellCharacters - 1, u'a') + u'…').toUtf8());
  // A pair of surrogates counts as two and is never split.
  const QString pairAtTheEnd = QString(kXlsxCellCharacters - 2, u'a') + u"\U0001F600"_s + u'b';
  // Here the limit-2 letters, the pair and b make limit+1 units; cutting to limit-1 would split
  // the pair, so the whole pair goes and the ellipsis follows the letters.
  EXPECT_EQ(XlsxCellText(pairAtTheEnd), (QString(kXlsxCellCharacters - 2, u'a') + u'…').toUtf8());
  // Text shaped like an _xHHHH_ escape has its underscore escaped as _x005F_, so a reader gives
  // back the text rather than the character it would decode to.
  EXPECT_EQ(XlsxCellText(u"_x00e9_"_s), QByteArray("_x005F_x00e9_"));
  // Text that is not a full four-hex-digit escape is left as it is.
  EXPECT_EQ(XlsxCellText(u"_x00_ _xZZZZ_"_s), QByteArray("_x00_ _xZZZZ_"));
}

}  // namespace
}  // namespace corvand
