// The record formats as written and as read back: CSV quoting, and every format surviving a
// round trip, a cut at any byte, and a broken line.
#include "records/records.h"
#include "records/fallback_answers.h"
#include "records/record_reader.h"
#include "run/Unit2.h"
#include "support/line_records.h"

#include <gtest/gtest.h>

#include <QHash>

#include <functional>

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;
using Status = LookupOutcome::Status;

// Joins line number, domain, status name, number, reason and site with '|' into one string, so a
// mismatch prints the whole record in gtest's message instead of reporting only that two values
// differ.
std::string Show(const LineRecord& r) {
  return (QString::number(r.lineNumber) + u'|' + r.domain + u'|' + StatusName(r.status) + u'|' +
          r.number + u'|' + r.reason + u'|' + r.site)
      .toStdString();
}

// The sizes are checked with ASSERT first so the loop never indexes past the shorter list; each
// pair is then compared through Show, so cachedAt is not compared here.
void ExpectSameRecords(const QList<LineRecord>& got, const QList<LineRecord>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (qsizetype i = 0; i < got.size(); ++i) EXPECT_EQ(Show(got[i]), Show(want[i]));
}

// Quoting depends only on content: a comma or double quote wraps the field in quotes with each
// inner quote doubled, while blanks and non-ASCII text are written bare. For example, a lone "
// becomes four quote characters: the opening one, the doubled inner pair, and the closing one.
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
      {"leading and trailing blanks are kept as they are", u"  a.example "_s, "  a.example "},
      {"non-ASCII as UTF-8", u"例子.测试"_s, "\xE4\xBE\x8B\xE5\xAD\x90.\xE6\xB5\x8B\xE8\xAF\x95"},
      {"a lone quote", u"\""_s, "\"\"\"\""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Only the domain varies. The record is NotFiled with empty number and reason, so each
    // expected line is "7," plus the field plus ",not-filed,," and ends in CRLF.
    EXPECT_EQ(FormatCsv(Record(7, row.domain, Status::NotFiled)),
              "7," + row.field + ",not-filed,,\r\n");
  }
}

// A site's value or a list's line is never a command, neither to a terminal that shows the
// file nor to a spreadsheet that opens it: control characters get TSV's escapes, and a cell
// that would be a formula a leading apostrophe, in every text field.
TEST(CsvRecords, NoFieldIsWrittenAsAControlCharacterOrAFormula) {
  // Each row expects the same bytes whether the text sits in the domain, reason or number field.
  // The escapes are applied before CSV quoting. For example, =HYPERLINK("x") first gets its
  // apostrophe and then, because it holds quotes, is wrapped with its quotes doubled.
  const struct {
    const char* name;
    QString text;
    QByteArray field;
  } cases[] = {
      {"ESC and BEL", u"\x1b]0;x\x07"_s, "\\x1b]0;x\\x07"},
      {"CR", u"a\rb"_s, "a\\rb"},
      {"LF", u"a\nb"_s, "a\\nb"},
      {"CR LF", u"a\r\nb"_s, "a\\r\\nb"},
      {"tab", u"a\tb"_s, "a\\tb"},
      {"a backslash, doubled as in TSV", u"a\\b"_s, "a\\\\b"},
      {"C1", u"a\u009bb"_s, "a\\u009bb"},
      {"a formula", u"=HYPERLINK(\"x\")"_s, "\"'=HYPERLINK(\"\"x\"\")\""},
      {"plus", u"+1"_s, "'+1"},
      {"minus", u"-1+2"_s, "'-1+2"},
      {"at", u"@SUM(A1)"_s, "'@SUM(A1)"},
      {"a leading tab, escaped, needs no apostrophe", u"\t=1"_s, "\\t=1"},
      {"an apostrophe before a formula gets one more", u"'=1"_s, "''=1"},
      {"an apostrophe before text stays alone", u"'a"_s, "'a"},
      {"apostrophes alone", u"''"_s, "''"},
      {"a formula sign inside is no formula", u"a=1"_s, "a=1"},
  };
  // Rows of note: a leading tab is escaped to \t, so the cell begins with a backslash and needs no
  // apostrophe; '=1 gains one more apostrophe, while 'a and '' stay as they are.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The text is both domain and reason of a failed record, so the two positions must come out
    // identical.
    EXPECT_EQ(FormatCsv(Record(1, row.text, Status::Failed, {}, row.text)),
              "1," + row.field + ",failed,," + row.field + "\r\n");
    // The text is also the number of a filed record, which covers the third text field.
    EXPECT_EQ(FormatCsv(Record(1, u"a"_s, Status::Filed, row.text)),
              "1,a,filed," + row.field + ",\r\n");
  }
}

// The exact bytes of the characters most likely to be mishandled, in every writer: a C1
// control (U+009F), a line feed, and U+2028, which some programs take for a line end.
TEST(Records, EveryWriterWritesTheAwkwardCharactersExactly) {
  const struct {
    const char* name;
    QString text;
    QByteArray tsv;
    QByteArray csv;
    QByteArray json;
    QString resultValue;  // the lines format, where a site's value stays one line
  } cases[] = {
      {"U+009F", u"a\u009fb"_s, "a\\u009fb", "a\\u009fb", "a\\u009fb", u"a b"_s},
      {"LF", u"a\nb"_s, "a\\nb", "a\\nb", "a\\nb", u"a b"_s},
      {"U+2028", u"a\u2028b"_s,
       "a\xE2\x80\xA8"
       "b",
       "a\xE2\x80\xA8"
       "b",
       "a\\u2028b", u"a b"_s},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The filed record carries the text in domain and number, and the failed one in domain and
    // reason, so each writer's number path and reason path are both checked.
    const LineRecord filed = Record(1, row.text, Status::Filed, row.text);
    const LineRecord failed = Record(2, row.text, Status::Failed, {}, row.text);
    // A filed TSV line ends with an empty reason field; a failed one has an empty number between
    // its status and reason.
    EXPECT_EQ(FormatTsv(filed), "1\t" + row.tsv + "\tfiled\t" + row.tsv + "\t\n");
    EXPECT_EQ(FormatTsv(failed), "2\t" + row.tsv + "\tfailed\t\t" + row.tsv + "\n");
    EXPECT_EQ(FormatCsv(filed), "1," + row.csv + ",filed," + row.csv + ",\r\n");
    EXPECT_EQ(FormatCsv(failed), "2," + row.csv + ",failed,," + row.csv + "\r\n");
    // The filed object has a "number" key and no "reason", and the failed one the reverse, so an
    // empty field here is left out rather than written as "".
    const QByteArray json = '"' + row.json + '"';
    EXPECT_EQ(FormatJsonLine(filed), "{\"line\":1,\"domain\":" + json +
                                         ",\"status\":\"filed\",\"number\":" + json + "}\n");
    EXPECT_EQ(FormatJsonLine(failed), "{\"line\":2,\"domain\":" + json +
                                          ",\"status\":\"failed\",\"reason\":" + json + "}\n");
    // The domain comes through unchanged, even with its LF or U+2028, while the number is
    // flattened; two spaces separate them.
    EXPECT_EQ(RecordResultLine(filed), row.text + u"  "_s + row.resultValue)
        << "the domain is the list's own line; the site's value is made one line";
  }
}

// A line longer than a worker reads is recorded as what was looked up of it, and a surrogate
// pair the cut would split is left out whole.
TEST(Records, TheRecordedDomainIsWhatWasLookedUp) {
  // head is one code unit shorter than kMaxLineLength. So head+"ef" cut at the limit keeps "e" and
  // drops "f". The emoji is a UTF-16 surrogate pair, and the same cut would fall between its two
  // halves, so both are dropped and head alone remains. Prefixed by only 10 characters, the pair
  // fits and is kept.
  const QString head(T1::kMaxLineLength - 1, u'd');
  EXPECT_EQ(RecordedDomain(u"a.example"_s), u"a.example"_s);
  EXPECT_EQ(RecordedDomain(head + u"ef"_s), head + u"e"_s);
  EXPECT_EQ(RecordedDomain(head + u"\U0001F600"_s), head);
  EXPECT_EQ(RecordedDomain(head.left(10) + u"\U0001F600"_s), head.left(10) + u"\U0001F600"_s);
}

TEST(CsvRecords, HeaderAndEachStatus) {
  // The header has five column names and ends in CRLF, the same as every CSV record line.
  EXPECT_EQ(CsvHeader(), QByteArray("line,domain,status,number,reason\r\n"));
  EXPECT_EQ(FormatCsv(Record(1, u"a.example"_s, Status::Filed, u"京ICP备12345678号-1"_s)),
            QByteArray("1,a.example,filed,\xE4\xBA\xAC"
                       "ICP\xE5\xA4\x87"
                       "12345678\xE5\x8F\xB7-1,\r\n"));
  // The reason holds a comma, so it alone is quoted; the empty number stays bare.
  EXPECT_EQ(FormatCsv(Record(2, u"b.example"_s, Status::Failed, {}, u"timed out, twice"_s)),
            QByteArray("2,b.example,failed,,\"timed out, twice\"\r\n"));
  EXPECT_EQ(FormatCsv(Record(3, u"c.example"_s, Status::NoDetails)),
            QByteArray("3,c.example,no-details,,\r\n"));
  // Whether a byte-order mark precedes the header is the caller's choice, and the reader must
  // accept both forms, as the round-trip formats below show.
  EXPECT_FALSE(CsvHeader().startsWith(kUtf8Bom)) << "the byte-order mark is the export's to add";
}

// Filed gives the domain, two spaces and the number. NotFiled gives a fixed label in place of the
// number.
TEST(CsvRecords, ResultLineOfARecordIsTheWindows) {
  EXPECT_EQ(RecordResultLine(Record(1, u"a.example"_s, Status::Filed, u"京ICP备1号"_s)),
            u"a.example  京ICP备1号"_s);
  EXPECT_EQ(RecordResultLine(Record(1, u"b.example"_s, Status::NotFiled)), u"b.example  未备案"_s);
  // The LF in the number becomes one space, so the result is a single line.
  EXPECT_EQ(RecordResultLine(Record(1, u"c.example"_s, Status::Filed, u"A\nB"_s)),
            u"c.example  A B"_s)
      << "a result line stays one line";
  // No result line exists for these three statuses, even when a reason is set.
  for (const Status status : {Status::NoDetails, Status::Failed, Status::Skipped}) {
    EXPECT_FALSE(RecordResultLine(Record(1, u"d.example"_s, status, {}, u"x"_s)));
  }
}

// The site field after the five others, in each format; a jsonl record leaves it out when no
// site was asked.
TEST(SiteField, ComesLastWhenPresent) {
  // The site is set, but the writers leave it out by default; only SiteField::Present adds it as a
  // sixth TSV or CSV field or a trailing "site" key.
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
  // A skipped record has no site, so with the site field present TSV writes it as an empty sixth
  // field, while JSON omits the key altogether.
  const LineRecord skipped = Record(2, u"b.example"_s, Status::Skipped, {}, u"stopped"_s);
  EXPECT_EQ(FormatTsv(skipped, SiteField::Present), "2\tb.example\tskipped\t\tstopped\t\n");
  EXPECT_EQ(FormatJsonLine(skipped, SiteField::Present),
            "{\"line\":2,\"domain\":\"b.example\",\"status\":\"skipped\",\"reason\":"
            "\"stopped\"}\n");
}

// Pairs a whole-list writer with whether its records carry a site. The round-trip tests use this
// to build exactly the records that format keeps. site defaults to Absent, and only the entries
// that pass Present get sites.
struct Format {
  const char* name;
  std::function<QByteArray(const QList<LineRecord>&)> write;
  SiteField site = SiteField::Absent;
};

// Seven layouts share the same reader. Only the CSV ones begin with a header, one of them after a
// byte-order mark, so the reader must recognise the format from the bytes themselves.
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
      Record(12, u"=1+1"_s, Status::Filed, u"-5"_s),
      Record(13, u"'@x"_s, Status::Failed, {}, u"''+x"_s),
      Record(14, u"'"_s, Status::NotFiled),
      Record(15, u"c1\u0085\u009f and \u2028"_s, Status::Filed, u"\t\r=x"_s),
      Record(2147483647, u"last"_s, Status::Skipped, {}, u"x"_s),
  };
}

// The records as a format keeps them: with a site on every looked-up line (names that need
// each format's quoting among them) where the format has the field, else without.
QList<LineRecord> AwkwardRecords(const Format& format) {
  // Sites cycle by index modulo 3: index 0 gets "mirror", index 1 the non-ASCII name, index 2 the
  // one with a comma, quote and tab, then index 3 "mirror" again. Skipped records (indices 6 and
  // 15) keep an empty site, as the writers expect.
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
    // The output is whole, so no tail may be reported unfinished, and every record must come back
    // field for field.
    const RecordsRead read = ReadRecords(format.write(records));
    EXPECT_TRUE(read.ok()) << read.errorLine << ": " << read.error.toStdString();
    EXPECT_FALSE(read.unfinishedTail);
    ExpectSameRecords(read.records, records);
  }
}

// A run that may take answers from the history writes two more fields; --resume reads them
// back in every layout, the site's field before them or not, and refuses a half-written pair.
TEST(RecordReader, AnswersFromTheHistoryKeepTheirTime) {
  // Only the first record has cachedAt, so each layout must carry the pair for one record and
  // leave it absent for the next.
  LineRecord cached = Record(1, u"a.example"_s, Status::Filed, u"京ICP备1号"_s);
  cached.site = u"mirror"_s;
  cached.cachedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1'714'552'200));
  LineRecord looked = Record(2, u"b.example"_s, Status::NotFiled);
  looked.site = u"mirror"_s;
  const QList<LineRecord> records{cached, looked};
  for (const SiteField site : {SiteField::Absent, SiteField::Present}) {
    SCOPED_TRACE(site == SiteField::Present ? "with the site" : "without the site");
    QByteArray tsv;
    // TSV and CSV need CachedFields::Present on the header and on each line. FormatJsonLine takes
    // no such argument, yet it still writes "cached" and "answered" for a record that has
    // cachedAt.
    QByteArray csv = CsvHeader(site, CachedFields::Present);
    QByteArray jsonl;
    for (const LineRecord& r : records) {
      tsv += FormatTsv(r, site, CachedFields::Present);
      csv += FormatCsv(r, site, CachedFields::Present);
      jsonl += FormatJsonLine(r, site);
    }
    // The cached marker and its UTC time follow the reason as two more TSV fields.
    EXPECT_TRUE(tsv.startsWith("1\ta.example\tfiled\t") &&
                tsv.contains("\tcached\t2024-05-01T08:30:00Z\n"))
        << tsv.toStdString();
    EXPECT_TRUE(jsonl.contains(",\"cached\":true,\"answered\":\"2024-05-01T08:30:00Z\"}\n"));
    for (const QByteArray& bytes : {tsv, csv, jsonl}) {
      SCOPED_TRACE(bytes.toStdString());
      // Each layout is read with no hint of its format, with and without the site field before the
      // pair.
      const RecordsRead read = ReadRecords(bytes);
      ASSERT_TRUE(read.ok()) << read.error.toStdString();
      ASSERT_EQ(read.records.size(), 2);
      EXPECT_EQ(read.records[0].cachedAt, cached.cachedAt);
      EXPECT_EQ(read.records[0].number, u"京ICP备1号"_s);
      EXPECT_FALSE(read.records[1].cachedAt.has_value());
    }
  }
  // Each line breaks the pair differently: the marker without a time, a time without the marker, a
  // time in another layout, and JSON with "cached" but no "answered". Any one of these fails the
  // whole read.
  for (const QByteArray& broken :
       {QByteArray("1\ta\tfiled\tX\t\tcached\t\n"),
        QByteArray("1\ta\tfiled\tX\t\t\t2024-05-01T08:30:00Z\n"),
        QByteArray("1\ta\tfiled\tX\t\tcached\t2024-05-01 08:30\n"),
        QByteArray("{\"line\":1,\"domain\":\"a\",\"status\":\"filed\",\"cached\":true}\n")}) {
    SCOPED_TRACE(broken.toStdString());
    EXPECT_FALSE(ReadRecords(broken).ok());
  }
}

TEST(RecordReader, EmptyInputIsNoRecords) {
  // Nothing at all, a byte-order mark alone, and a header alone all read as a successful empty
  // list.
  for (const QByteArray& bytes : {QByteArray(), QByteArray(kUtf8Bom), CsvHeader()}) {
    const RecordsRead read = ReadRecords(bytes);
    EXPECT_TRUE(read.ok());
    EXPECT_TRUE(read.records.isEmpty());
  }
}

// An interrupted writer leaves its output cut anywhere. Whatever the cut, the records before
// it are read, the cut one is read whole or left out as unfinished, and nothing is an error.
TEST(RecordReader, OutputCutAtAnyByteLosesAtMostItsLastRecord) {
  // cut runs from 0 to the full size inclusive, so every prefix is tried, including the empty one
  // and the uncut output.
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
        // A record that is not the last one read, or any record of the uncut output, must match
        // exactly. Only the last record of a cut input may differ, and even then a filed number
        // must be whole.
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
    // The good records before the break are kept, which is what lets a caller see how far the file
    // was sound.
    int readBefore = 1;  // the good records before the broken one
  } cases[] = {
      {"tsv: four fields", good + "2\tb\tfiled\t\n", 2},
      {"tsv: six fields", good + "2\tb\tfiled\t\t\t\n", 2},
      {"tsv: unknown status", good + "2\tb\tdone\t\t\n", 2},
      {"tsv: line number zero", good + "0\tb\tfiled\t\t\n", 2},
      {"tsv: line number with a sign", good + "+2\tb\tfiled\t\t\n", 2},
      {"tsv: line number too large", good + "2147483648\tb\tfiled\t\t\n", 2},
      {"tsv: unknown escape", good + "2\tb\\q\tfiled\t\t\n", 2},
      {"tsv: a tab escaped as a number", good + "2\tb\\x09\tfiled\t\t\n", 2},
      {"tsv: a line feed escaped as a number", good + "2\tb\\x0a\tfiled\t\t\n", 2},
      {"tsv: a CR escaped as a number", good + "2\tb\\x0D\tfiled\t\t\n", 2},
      {"tsv: a letter escaped", good + "2\tb\\x41\tfiled\t\t\n", 2},
      {"tsv: a C1 code out of range", good + "2\tb\\u00a0\tfiled\t\t\n", 2},
      {"csv: an unknown escape", csvGood + "2,b\\q,filed,,\r\n", 3},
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
      {"jsonl: line number zero", jsonGood + "{\"line\":0,\"domain\":\"b\",\"status\":\"filed\"}\n",
       2},
      {"jsonl: line number below zero",
       jsonGood + "{\"line\":-3,\"domain\":\"b\",\"status\":\"filed\"}\n", 2},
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

// A CRLF ending on TSV must not leave \r in the last field (here "HTTP 404"), and CSV must read
// with bare LF endings.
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

// Which sites after the first answered a run, and why the sites before them were passed over:
// only answers a site gave in this run count, in the order the sites are asked, and each
// reason is given once, with the first site that answered after it.
TEST(FallbackCount, CountsAnswersBySiteAndGivesEachReasonOnce) {
  // cachedAt is set to the default time point; only its presence matters, because it marks an
  // answer taken from the history.
  const auto Outcome = [](Status status, const QString& site, bool cached = false) {
    LookupOutcome outcome;
    outcome.status = status;
    outcome.domain = u"a.example"_s;
    outcome.site = site;
    if (cached) outcome.cachedAt = std::chrono::system_clock::time_point{};
    return outcome;
  };
  // Reasons exist for a and b only, and the order a, b, c is given to each run by Begin. Trace of
  // "in site order": c answered first, but b is listed first; b carries a's reason, and c only
  // b's, because a's reason has already been given.
  const QHash<QString, QString> reasons{{u"a"_s, u"connection refused"_s}, {u"b"_s, u"HTTP 503"_s}};
  const struct {
    const char* name;
    QList<LookupOutcome> outcomes;
    QString expected;  // site:count[why, ...] for each entry
  } rows[] = {
      {"the first answered all",
       {Outcome(Status::Filed, u"a"_s), Outcome(Status::NotFiled, u"a"_s)},
       u""_s},
      {"every kind of answer counts",
       {Outcome(Status::Filed, u"b"_s), Outcome(Status::NotFiled, u"b"_s),
        Outcome(Status::NoDetails, u"b"_s), Outcome(Status::Filed, u"a"_s)},
       u"b:3[a: connection refused]"_s},
      {"failures, lines not looked up and answers from the history do not",
       {Outcome(Status::Failed, u"b"_s), Outcome(Status::Skipped, {}),
        Outcome(Status::Filed, u"b"_s, /*cached=*/true), Outcome(Status::Filed, u"b"_s)},
       u"b:1[a: connection refused]"_s},
      {"in site order, each reason once",
       {Outcome(Status::Filed, u"c"_s), Outcome(Status::Filed, u"b"_s),
        Outcome(Status::Filed, u"c"_s)},
       u"b:1[a: connection refused] c:2[b: HTTP 503]"_s},
      {"a site between that answered none",
       {Outcome(Status::Filed, u"c"_s)},
       u"c:1[a: connection refused, b: HTTP 503]"_s},
      {"a site the run was not told of comes last",
       {Outcome(Status::Filed, u"x"_s), Outcome(Status::Filed, u"b"_s)},
       u"b:1[a: connection refused] x:1[b: HTTP 503]"_s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FallbackCount count;
    count.Begin({u"a"_s, u"b"_s, u"c"_s});
    for (const LookupOutcome& outcome : row.outcomes) count.Count(outcome);
    QStringList got;
    // The callback supplies each passed-over site's reason. An empty reason leaves that site out
    // of passedOver, as the last block checks.
    for (const FallbackAnswers& each :
         count.Fallbacks([&](const QString& site) { return reasons.value(site); })) {
      QStringList why;
      for (const PassedOverSite& site : each.passedOver)
        why.append(site.site + u": "_s + site.reason);
      got.append(each.site + u':' + QString::number(each.answered) + u'[' + why.join(u", "_s) +
                 u']');
    }
    EXPECT_EQ(got.join(u' ').toStdString(), row.expected.toStdString());
  }

  // A new run starts from nothing; a site without a reason is left out of the reasons.
  FallbackCount count;
  // Begin again discards the earlier count, so the list is empty straight after it.
  count.Begin({u"a"_s, u"b"_s});
  count.Count(Outcome(Status::Filed, u"b"_s));
  count.Begin({u"a"_s, u"b"_s});
  EXPECT_TRUE(count.Fallbacks({}).isEmpty());
  count.Count(Outcome(Status::Filed, u"b"_s));
  // Site b answered once, but a's reason comes back empty, so b is listed with no passed-over
  // sites.
  const QList<FallbackAnswers> quiet = count.Fallbacks([](const QString&) { return QString(); });
  ASSERT_EQ(quiet.size(), 1);
  EXPECT_EQ(quiet[0].answered, 1);
  EXPECT_TRUE(quiet[0].passedOver.isEmpty());
}

}  // namespace
}  // namespace corvand
