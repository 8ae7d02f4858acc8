// The record formats as written and as read back: CSV quoting, and every format surviving a
// round trip, a cut at any byte, and a broken line.
#include "records/records.h"
#include "records/record_reader.h"

#include <gtest/gtest.h>

#include <functional>

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;
using Status = LookupOutcome::Status;

LineRecord Record(int line, QString domain, Status status, QString number = {},
                  QString reason = {}) {
  LineRecord record;
  record.lineNumber = line;
  record.domain = std::move(domain);
  record.status = status;
  record.number = std::move(number);
  record.reason = std::move(reason);
  return record;
}

std::string Show(const LineRecord& r) {
  return (QString::number(r.lineNumber) + u'|' + r.domain + u'|' + StatusName(r.status) + u'|' +
          r.number + u'|' + r.reason + u'|' + r.site)
      .toStdString();
}

void ExpectSameRecords(const QList<LineRecord>& got, const QList<LineRecord>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (qsizetype i = 0; i < got.size(); ++i) EXPECT_EQ(Show(got[i]), Show(want[i]));
}

TEST(CsvRecords, FieldsAreQuotedOnlyWhenTheyMustBe) {
  const struct {
    const char* name;
    QString domain;
    QByteArray field;
  } cases[] = {
      {"plain", u"a.example"_s, "a.example"},
      {"empty", QString(), ""},
      {"comma", u"a,b"_s, "\"a,b\""},
      {"double quote, doubled", u"say \"hi\""_s, "\"say \"\"hi\"\"\""},
      {"CR", u"a\rb"_s, "\"a\rb\""},
      {"LF", u"a\nb"_s, "\"a\nb\""},
      {"CR LF", u"a\r\nb"_s, "\"a\r\nb\""},
      {"leading and trailing blanks are kept as they are", u"  a.example "_s, "  a.example "},
      {"a tab needs no quotes", u"a\tb"_s, "a\tb"},
      {"non-ASCII as UTF-8", u"例子.测试"_s, "\xE4\xBE\x8B\xE5\xAD\x90.\xE6\xB5\x8B\xE8\xAF\x95"},
      {"a lone quote", u"\""_s, "\"\"\"\""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FormatCsv(Record(7, row.domain, Status::NotFiled)),
              "7," + row.field + ",not-filed,,\r\n");
  }
}

TEST(CsvRecords, HeaderAndEachStatus) {
  EXPECT_EQ(CsvHeader(), QByteArray("line,domain,status,number,reason\r\n"));
  EXPECT_EQ(FormatCsv(Record(1, u"a.example"_s, Status::Filed, u"京ICP备12345678号-1"_s)),
            QByteArray("1,a.example,filed,\xE4\xBA\xAC"
                       "ICP\xE5\xA4\x87"
                       "12345678\xE5\x8F\xB7-1,\r\n"));
  EXPECT_EQ(FormatCsv(Record(2, u"b.example"_s, Status::Failed, {}, u"timed out, twice"_s)),
            QByteArray("2,b.example,failed,,\"timed out, twice\"\r\n"));
  EXPECT_EQ(FormatCsv(Record(3, u"c.example"_s, Status::NoDetails)),
            QByteArray("3,c.example,no-details,,\r\n"));
  EXPECT_FALSE(CsvHeader().startsWith(kUtf8Bom)) << "the byte-order mark is the export's to add";
}

TEST(CsvRecords, ResultLineOfARecordIsTheWindows) {
  EXPECT_EQ(RecordResultLine(Record(1, u"a.example"_s, Status::Filed, u"京ICP备1号"_s)),
            u"a.example  京ICP备1号"_s);
  EXPECT_EQ(RecordResultLine(Record(1, u"b.example"_s, Status::NotFiled)), u"b.example  未备案"_s);
  EXPECT_EQ(RecordResultLine(Record(1, u"c.example"_s, Status::Filed, u"A\nB"_s)),
            u"c.example  A B"_s)
      << "a result line stays one line";
  for (const Status status : {Status::NoDetails, Status::Failed, Status::Skipped}) {
    EXPECT_FALSE(RecordResultLine(Record(1, u"d.example"_s, status, {}, u"x"_s)));
  }
}

// The site field after the five others, in each format; a jsonl record leaves it out when no
// site was asked.
TEST(SiteField, ComesLastWhenPresent) {
  LineRecord record = Record(1, u"a.example"_s, Status::Failed, {}, u"HTTP 404"_s);
  record.site = u"mirror"_s;
  EXPECT_EQ(FormatTsv(record), "1\ta.example\tfailed\t\tHTTP 404\n");
  EXPECT_EQ(FormatTsv(record, SiteField::Present), "1\ta.example\tfailed\t\tHTTP 404\tmirror\n");
  EXPECT_EQ(CsvHeader(SiteField::Present), "line,domain,status,number,reason,site\r\n");
  EXPECT_EQ(FormatCsv(record), "1,a.example,failed,,HTTP 404\r\n");
  EXPECT_EQ(FormatCsv(record, SiteField::Present), "1,a.example,failed,,HTTP 404,mirror\r\n");
  EXPECT_EQ(FormatJsonLine(record),
            "{\"line\":1,\"domain\":\"a.example\",\"status\":\"failed\",\"reason\":"
            "\"HTTP 404\"}\n");
  EXPECT_EQ(FormatJsonLine(record, SiteField::Present),
            "{\"line\":1,\"domain\":\"a.example\",\"status\":\"failed\",\"reason\":"
            "\"HTTP 404\",\"site\":\"mirror\"}\n");
  const LineRecord skipped = Record(2, u"b.example"_s, Status::Skipped, {}, u"stopped"_s);
  EXPECT_EQ(FormatTsv(skipped, SiteField::Present), "2\tb.example\tskipped\t\tstopped\t\n");
  EXPECT_EQ(FormatJsonLine(skipped, SiteField::Present),
            "{\"line\":2,\"domain\":\"b.example\",\"status\":\"skipped\",\"reason\":"
            "\"stopped\"}\n");
}

struct Format {
  const char* name;
  std::function<QByteArray(const QList<LineRecord>&)> write;
  SiteField site = SiteField::Absent;
};

const Format kFormats[] = {
    {"tsv",
     [](const QList<LineRecord>& records) {
       QByteArray out;
       for (const LineRecord& r : records) out += FormatTsv(r);
       return out;
     }},
    {"csv",
     [](const QList<LineRecord>& records) {
       QByteArray out = CsvHeader();
       for (const LineRecord& r : records) out += FormatCsv(r);
       return out;
     }},
    {"csv with the export's byte-order mark",
     [](const QList<LineRecord>& records) {
       QByteArray out = kUtf8Bom + CsvHeader();
       for (const LineRecord& r : records) out += FormatCsv(r);
       return out;
     }},
    {"jsonl",
     [](const QList<LineRecord>& records) {
       QByteArray out;
       for (const LineRecord& r : records) out += FormatJsonLine(r);
       return out;
     }},
    {"tsv with the site",
     [](const QList<LineRecord>& records) {
       QByteArray out;
       for (const LineRecord& r : records) out += FormatTsv(r, SiteField::Present);
       return out;
     },
     SiteField::Present},
    {"csv with the site",
     [](const QList<LineRecord>& records) {
       QByteArray out = CsvHeader(SiteField::Present);
       for (const LineRecord& r : records) out += FormatCsv(r, SiteField::Present);
       return out;
     },
     SiteField::Present},
    {"jsonl with the site",
     [](const QList<LineRecord>& records) {
       QByteArray out;
       for (const LineRecord& r : records) out += FormatJsonLine(r, SiteField::Present);
       return out;
     },
     SiteField::Present},
};

// Every status, and the domains that test each format's quoting.
QList<LineRecord> AwkwardRecords() {
  return {
      Record(1, u"a.example"_s, Status::Filed, u"京ICP备12345678号-1"_s),
      Record(2, u"b.example"_s, Status::Filed, {}),
      Record(3, u"例子.测试"_s, Status::NotFiled),
      Record(4, QString(), Status::NoDetails),
      Record(5, u"  blanks "_s, Status::Failed, {}, u"connection refused"_s),
      Record(6, u"a,b \"q\""_s, Status::Failed, {}, u"timed out, after 30 s"_s),
      Record(7, u"tab\tback\\slash\\t"_s, Status::Skipped, {}, u"not looked up"_s),
      Record(8, u"cr\rlf\ncrlf\r\n"_s, Status::NotFiled),
      Record(9, u"{\"line\":1}"_s, Status::Filed, u" A 1 "_s),
      Record(10, u"emoji-\U0001F600"_s, Status::NoDetails),
      Record(11, u"control\x01\x1b[31m\x7f"_s, Status::Failed, {}, u"bell\x07"_s),
      Record(2147483647, u"last"_s, Status::Skipped, {}, u"x"_s),
  };
}

// The records as a format keeps them: with a site on every looked-up line (names that need
// each format's quoting among them) where the format has the field, else without.
QList<LineRecord> AwkwardRecords(const Format& format) {
  QList<LineRecord> records = AwkwardRecords();
  if (format.site == SiteField::Absent) return records;
  const QString names[] = {u"mirror"_s, u"备案.站"_s, u"a,b \"c\"\t"_s};
  for (qsizetype i = 0; i < records.size(); ++i) {
    if (records[i].status != Status::Skipped) records[i].site = names[i % 3];
  }
  return records;
}

TEST(RecordReader, EveryFormatReadsBackWhatWasWritten) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    const QList<LineRecord> records = AwkwardRecords(format);
    const RecordsRead read = ReadRecords(format.write(records));
    EXPECT_TRUE(read.ok()) << read.errorLine << ": " << read.error.toStdString();
    EXPECT_FALSE(read.unfinishedTail);
    ExpectSameRecords(read.records, records);
  }
}

TEST(RecordReader, EmptyInputIsNoRecords) {
  for (const QByteArray& bytes : {QByteArray(), QByteArray(kUtf8Bom), CsvHeader()}) {
    const RecordsRead read = ReadRecords(bytes);
    EXPECT_TRUE(read.ok());
    EXPECT_TRUE(read.records.isEmpty());
  }
}

// An interrupted writer leaves its output cut anywhere. Whatever the cut, the records before
// it are read, the cut one is read whole or left out as unfinished, and nothing is an error.
TEST(RecordReader, OutputCutAtAnyByteLosesAtMostItsLastRecord) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    const QList<LineRecord> records = AwkwardRecords(format);
    const QByteArray whole = format.write(records);
    for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
      SCOPED_TRACE(cut);
      const RecordsRead read = ReadRecords(whole.left(cut));
      ASSERT_TRUE(read.ok()) << read.errorLine << ": " << read.error.toStdString();
      ASSERT_LE(read.records.size(), records.size());
      for (qsizetype i = 0; i < read.records.size(); ++i) {
        const LineRecord& got = read.records[i];
        const LineRecord& want = records[i];
        // A record cut inside its last field still reads; only that field may be short.
        EXPECT_EQ(got.lineNumber, want.lineNumber);
        EXPECT_EQ(got.domain, want.domain);
        EXPECT_EQ(got.status, want.status);
        if (i + 1 < read.records.size() || cut == whole.size()) {
          EXPECT_EQ(Show(got), Show(want));
        } else if (want.status == Status::Filed) {
          EXPECT_EQ(got.number, want.number) << "a filed number is never read cut short";
        }
      }
    }
  }
}

TEST(RecordReader, ABrokenLineIsAnErrorNamingItsLine) {
  const QByteArray good = "1\ta\tfiled\tX\t\n";
  const QByteArray csvGood = "line,domain,status,number,reason\r\n1,a,filed,X,\r\n";
  const QByteArray jsonGood =
      "{\"line\":1,\"domain\":\"a\",\"status\":\"filed\",\"number\":\"X\"}\n";
  const struct {
    const char* name;
    QByteArray bytes;
    int errorLine;
    int readBefore = 1;  // the good records before the broken one
  } cases[] = {
      {"tsv: four fields", good + "2\tb\tfiled\t\n", 2},
      {"tsv: six fields", good + "2\tb\tfiled\t\t\t\n", 2},
      {"tsv: unknown status", good + "2\tb\tdone\t\t\n", 2},
      {"tsv: line number zero", good + "0\tb\tfiled\t\t\n", 2},
      {"tsv: line number with a sign", good + "+2\tb\tfiled\t\t\n", 2},
      {"tsv: line number too large", good + "2147483648\tb\tfiled\t\t\n", 2},
      {"tsv: unknown escape", good + "2\tb\\q\tfiled\t\t\n", 2},
      {"tsv: a backslash at the end of a field", good + "2\tb\\\tfiled\t\t\n", 2},
      {"tsv: invalid UTF-8", good + "2\tb\xFF\tfiled\t\t\n", 2},
      {"tsv: an empty line", good + "\n" + good, 2},
      {"tsv: the lines output instead", "a.example  X\n", 1, 0},
      {"csv: a quote inside an unquoted field", csvGood + "2,b\"c,filed,,\r\n", 3},
      {"csv: text after a closing quote", csvGood + "2,\"b\"c,filed,,\r\n", 3},
      {"csv: four fields", csvGood + "2,b,filed,\r\n", 3},
      {"csv: a line after a multi-line field", csvGood + "2,\"b\nc\",filed,,\r\n3,x\r\n", 5, 2},
      {"jsonl: not JSON", jsonGood + "{\"line\":2,\n", 2},
      {"jsonl: an array", jsonGood + "[1]\n", 2},
      {"jsonl: line as text", jsonGood + "{\"line\":\"2\",\"domain\":\"b\",\"status\":\"filed\"}\n",
       2},
      {"jsonl: line not whole", jsonGood + "{\"line\":2.5,\"domain\":\"b\",\"status\":\"filed\"}\n",
       2},
      {"jsonl: no domain", jsonGood + "{\"line\":2,\"status\":\"filed\"}\n", 2},
      {"jsonl: number not a text",
       jsonGood + "{\"line\":2,\"domain\":\"b\",\"status\":\"filed\",\"number\":1}\n", 2},
      {"jsonl: unknown status", jsonGood + "{\"line\":2,\"domain\":\"b\",\"status\":\"ok\"}\n", 2},
      // A file keeps the fields its first record (or its header) has.
      {"tsv: seven fields", "1\ta\tfiled\tX\t\ts\t\n", 1, 0},
      {"tsv: five fields after six", "1\ta\tfiled\tX\t\ts\n" + good, 2},
      {"csv: five fields under the site's header",
       "line,domain,status,number,reason,site\r\n1,a,filed,X,,s\r\n2,b,filed,X,\r\n", 3},
      {"csv: six fields under the old header", csvGood + "2,b,filed,X,,s\r\n", 3},
      {"jsonl: site not a text",
       jsonGood + "{\"line\":2,\"domain\":\"b\",\"status\":\"filed\",\"site\":1}\n", 2},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const RecordsRead read = ReadRecords(row.bytes);
    EXPECT_FALSE(read.ok());
    EXPECT_EQ(read.errorLine, row.errorLine) << read.error.toStdString();
    EXPECT_EQ(read.records.size(), row.readBefore) << "nothing is read past the broken line";
  }
}

TEST(RecordReader, LineEndsChangedOnTheWayAreRead) {
  // A TSV file passed through a CRLF conversion, and a CSV one through an LF conversion.
  const RecordsRead tsv = ReadRecords("1\ta\tfailed\t\tHTTP 404\r\n2\tb\tfiled\tX\t\r\n");
  EXPECT_TRUE(tsv.ok()) << tsv.error.toStdString();
  ExpectSameRecords(tsv.records, {Record(1, u"a"_s, Status::Failed, {}, u"HTTP 404"_s),
                                  Record(2, u"b"_s, Status::Filed, u"X"_s)});
  const RecordsRead csv = ReadRecords("line,domain,status,number,reason\n1,a,filed,X,\n");
  EXPECT_TRUE(csv.ok()) << csv.error.toStdString();
  ExpectSameRecords(csv.records, {Record(1, u"a"_s, Status::Filed, u"X"_s)});
}

}  // namespace
}  // namespace corvand
