// The command line's pure pieces: records, their order, the progress and summary texts.
#include "progress_line.h"
#include "record_order.h"
#include "records/records.h"
#include "terminal_text.h"
#include "text/display_width.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;
using Status = LookupOutcome::Status;

// Builds an outcome with only the status, value and failure reason set. Its domain stays empty, so
// a record's domain can come only from the caller, which the domain test below relies on.
LookupOutcome Outcome(Status status, QString value = {}, QString reason = {}) {
  LookupOutcome outcome;
  outcome.status = status;
  outcome.value = std::move(value);
  outcome.failureReason = std::move(reason);
  return outcome;
}

// One table row: a name for the trace, the domain handed to RecordFromOutcome, the outcome, and
// the exact TSV and JSON line expected for it, newline included.
struct RecordCase {
  const char* name;
  QString domain;
  LookupOutcome outcome;
  QByteArray tsv;
  QByteArray json;
};

TEST(CliRecords, EachStatusAsTsvAndJson) {
  const RecordCase cases[] = {
      {"filed: the separating blank is not part of the number", u"a.example"_s,
       Outcome(Status::Filed, u" 京ICP备12345678号-1"_s),
       "3\ta.example\tfiled\t\xE4\xBA\xAC"
       "ICP\xE5\xA4\x87"
       "12345678\xE5\x8F\xB7-1\t\n",
       "{\"line\":3,\"domain\":\"a.example\",\"status\":\"filed\",\"number\":"
       "\"\xE4\xBA\xAC"
       "ICP\xE5\xA4\x87"
       "12345678\xE5\x8F\xB7-1\"}\n"},
      {"filed with a value of one blank: an empty number, still filed", u"b.example"_s,
       Outcome(Status::Filed, u" "_s), "3\tb.example\tfiled\t\t\n",
       "{\"line\":3,\"domain\":\"b.example\",\"status\":\"filed\",\"number\":\"\"}\n"},
      {"filed keeps blanks inside and after the number", u"c.example"_s,
       Outcome(Status::Filed, u"  A 1 "_s), "3\tc.example\tfiled\t A 1 \t\n",
       "{\"line\":3,\"domain\":\"c.example\",\"status\":\"filed\",\"number\":\" A 1 \"}\n"},
      {"not filed", u"d.example"_s, Outcome(Status::NotFiled), "3\td.example\tnot-filed\t\t\n",
       "{\"line\":3,\"domain\":\"d.example\",\"status\":\"not-filed\"}\n"},
      {"no details", u"e.example"_s, Outcome(Status::NoDetails), "3\te.example\tno-details\t\t\n",
       "{\"line\":3,\"domain\":\"e.example\",\"status\":\"no-details\"}\n"},
      {"failed carries its reason", u"f.example"_s, Outcome(Status::Failed, {}, u"HTTP 404"_s),
       "3\tf.example\tfailed\t\tHTTP 404\n",
       "{\"line\":3,\"domain\":\"f.example\",\"status\":\"failed\",\"reason\":\"HTTP 404\"}\n"},
      {"failed without a reason still says it failed", u"g.example"_s, Outcome(Status::Failed),
       "3\tg.example\tfailed\t\tlookup failed\n",
       "{\"line\":3,\"domain\":\"g.example\",\"status\":\"failed\",\"reason\":\"lookup "
       "failed\"}\n"},
      {"skipped after a stop", u"h.example"_s, Outcome(Status::Skipped),
       "3\th.example\tskipped\t\tnot looked up: the run was stopped\n",
       "{\"line\":3,\"domain\":\"h.example\",\"status\":\"skipped\","
       "\"reason\":\"not looked up: the run was stopped\"}\n"},
      {"blanks around the domain stay", u"  i.example "_s, Outcome(Status::NotFiled),
       "3\t  i.example \tnot-filed\t\t\n",
       "{\"line\":3,\"domain\":\"  i.example \",\"status\":\"not-filed\"}\n"},
      {"empty line", QString(), Outcome(Status::NoDetails), "3\t\tno-details\t\t\n",
       "{\"line\":3,\"domain\":\"\",\"status\":\"no-details\"}\n"},
      {"tab, backslash and CR cannot break a record apart", u"a\tb\\c\rd"_s,
       Outcome(Status::NotFiled), "3\ta\\tb\\\\c\\rd\tnot-filed\t\t\n",
       "{\"line\":3,\"domain\":\"a\\tb\\\\c\\rd\",\"status\":\"not-filed\"}\n"},
      {"quotes and control characters in JSON", u"\"q\"\x01\x7F"_s, Outcome(Status::NotFiled),
       "3\t\"q\"\\x01\\x7f\tnot-filed\t\t\n",
       "{\"line\":3,\"domain\":\"\\\"q\\\"\\u0001\\u007f\",\"status\":\"not-filed\"}\n"},
      {"escape, bell, backspace and C1 controls are shown, never sent raw",
       u"a\x1b[31mb\x07\x08\u009b2J\u0085\u00a0c"_s, Outcome(Status::Failed, {}, u"r\x1b]0;x"_s),
       "3\ta\\x1b[31mb\\x07\\x08\\u009b2J\\u0085\xC2\xA0"
       "c\tfailed\t\tr\\x1b]0;x\n",
       "{\"line\":3,\"domain\":\"a\\u001b[31mb\\u0007\\b\\u009b2J\\u0085\xC2\xA0"
       "c\",\"status\":\"failed\",\"reason\":\"r\\u001b]0;x\"}\n"},
  };
  for (const RecordCase& row : cases) {
    SCOPED_TRACE(row.name);
    const LineRecord record = RecordFromOutcome(2, row.domain, row.outcome);
    EXPECT_EQ(FormatTsv(record), row.tsv);
    EXPECT_EQ(FormatJsonLine(record), row.json);
  }
}

// The outcome says "cut" while the caller passes "cut-and-more"; the record must carry the
// caller's text unchanged.
TEST(CliRecords, DomainTakenFromTheInputNotFromTheOutcome) {
  // The record names the domain its caller gives; the outcome's may be shaped by the lookup.
  LookupOutcome outcome = Outcome(Status::NotFiled);
  outcome.domain = u"cut"_s;
  EXPECT_EQ(RecordFromOutcome(0, u"cut-and-more"_s, outcome).domain, u"cut-and-more"_s);
}

// Each awkward domain goes into a skipped record and back out through Qt's JSON parser. The line
// must hold exactly one newline byte, at its end, so a newline inside the domain must come out
// escaped. Parsing must give back the very same string, whether it is CJK text, an emoji outside
// the BMP, line and paragraph separators or an embedded NUL.
TEST(CliRecords, JsonRoundTripsAwkwardDomains) {
  const QString domains[] = {
      u"例子.测试"_s,       u"emoji-\U0001F600.example"_s,   u"line\u2028sep\u2029x"_s,
      u"nul\u0000inside"_s, u"all \\ \" / \b \f \n \r \t"_s,
  };
  for (const QString& domain : domains) {
    SCOPED_TRACE(domain.toStdString());
    const QByteArray line = FormatJsonLine(SkippedRecord(0, domain));
    ASSERT_TRUE(line.endsWith('\n'));
    ASSERT_EQ(line.count('\n'), 1) << "a record is one line";
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    EXPECT_EQ(doc.object().value(u"domain"_s).toString(), domain);
  }
}

TEST(CliRecords, UnpairedSurrogatesAreEscapedNotMangled) {
  // A UTF-16 list file can hold half of a surrogate pair; the record must stay valid UTF-8
  // and still say which code unit the line held.
  const QString domain = u"a"_s + QChar(0xD800) + u"b"_s + QChar(0xDC01);
  EXPECT_EQ(JsonString(domain), QByteArray("\"a\\ud800b\\udc01\""));
  EXPECT_EQ(JsonString(QString(QChar(0xDC00)) + QChar(0xD800)), QByteArray("\"\\udc00\\ud800\""))
      << "a low half before a high half is no pair";
}

TEST(CliTerminal, ControlCharactersAreShownNotObeyed) {
  const struct {
    const char* name;
    QByteArray in;
    QByteArray out;
  } cases[] = {
      {"plain text, tabs, line ends and backslashes stay", "a\tb\\c\n\xE4\xBE\x8B\n",
       "a\tb\\c\n\xE4\xBE\x8B\n"},
      {"escape sequences, bell, backspace, CR, DEL",
       QByteArrayLiteral("x\x1b[2J\x07\x08\r\x7F\x00y\n"), "x\\x1b[2J\\x07\\x08\\x0d\\x7f\\x00y\n"},
      {"C1 controls, and the characters around them", "\xC2\x9B\xC2\x80\xC2\x9F\xC2\xA0\xC3\x9B",
       "\\u009b\\u0080\\u009f\xC2\xA0\xC3\x9B"},
      {"a JSON record stays valid", "{\"d\":\"\xC2\x9B\"}\n", "{\"d\":\"\\u009b\"}\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(VisibleControls(row.in), row.out);
  }
}

TEST(CliRecordOrder, RecordsLeaveInInputOrderWhateverOrderTheyCome) {
  InOrderRecords records(4);
  auto numbers = [](const QList<LineRecord>& list) {
    QList<int> out;
    for (const LineRecord& r : list) out.append(r.lineNumber);
    return out;
  };
  EXPECT_TRUE(records.Add(2, SkippedRecord(2, u"c"_s)).isEmpty());
  EXPECT_TRUE(records.Add(1, SkippedRecord(1, u"b"_s)).isEmpty());
  EXPECT_EQ(numbers(records.Add(0, SkippedRecord(0, u"a"_s))), (QList<int>{1, 2, 3}));
  EXPECT_TRUE(records.Add(0, SkippedRecord(0, u"again"_s)).isEmpty()) << "second record dropped";
  EXPECT_TRUE(records.Add(4, SkippedRecord(4, u"x"_s)).isEmpty()) << "outside the list";
  EXPECT_TRUE(records.Add(-1, SkippedRecord(-1, u"x"_s)).isEmpty()) << "outside the list";
  EXPECT_EQ(numbers(records.Add(3, SkippedRecord(3, u"d"_s))), (QList<int>{4}));
  EXPECT_TRUE(records.Drain([](int i) { return SkippedRecord(i, {}); }).isEmpty());
}

TEST(CliRecordOrder, DrainFillsTheGapsAndKeepsWhatCame) {
  InOrderRecords records(4);
  LineRecord third = SkippedRecord(2, u"c"_s);
  third.status = Status::NotFiled;
  records.Add(2, third);
  const QList<LineRecord> rest = records.Drain([](int i) { return SkippedRecord(i, u"gap"_s); });
  ASSERT_EQ(rest.size(), 4);
  EXPECT_EQ(rest[0].domain, u"gap"_s);
  EXPECT_EQ(rest[1].domain, u"gap"_s);
  EXPECT_EQ(rest[2].status, Status::NotFiled);
  EXPECT_EQ(rest[3].lineNumber, 4);
}

// Records come in any order and leave in the list's; a second word for a line is dropped.
TEST(CliRecordOrder, RecordsLeaveInTheListsOrder) {
  InOrderRecords records(4);
  auto numbers = [](const QList<LineRecord>& list) {
    QList<int> out;
    for (const LineRecord& r : list) out.append(r.lineNumber);
    return out;
  };
  EXPECT_TRUE(records.Add(1, SkippedRecord(1, u"b"_s)).isEmpty()) << "behind the first";
  EXPECT_TRUE(records.Add(1, SkippedRecord(1, u"again"_s)).isEmpty()) << "a second word";
  EXPECT_EQ(numbers(records.Add(0, SkippedRecord(0, u"a"_s))), (QList<int>{1, 2}));
  const QList<LineRecord> rest = records.Drain([](int i) { return SkippedRecord(i, u"fill"_s); });
  EXPECT_EQ(numbers(rest), (QList<int>{3, 4}));
  EXPECT_EQ(rest[0].domain, u"fill"_s);
}

// Builds a notice for the progress texts. As the expected texts show, "left" is the time until the
// next try or the end of a wait, "gap" the spacing between requests, and "site" the name in
// parentheses.
SiteNotice Notice(SiteNotice::Kind kind, std::chrono::seconds left,
                  std::chrono::milliseconds gap = {}, const QString& site = {}) {
  SiteNotice notice;
  notice.kind = kind;
  notice.left = left;
  notice.gap = gap;
  notice.site = site;
  return notice;
}

// None gives an empty text. The waiting kinds show their time through DurationText: 118 s as "1
// min 58 s", 60 s as "1 min 00 s". SlowingDown shows the site's name and its gap in seconds
// instead, so 150 ms reads "0.15 s".
TEST(CliProgress, WhatTheSiteDoesToTheRun) {
  const struct {
    SiteNotice notice;
    QString text;
  } cases[] = {
      {Notice(SiteNotice::Kind::None, std::chrono::seconds(5)), QString()},
      {Notice(SiteNotice::Kind::AskedToWait, std::chrono::seconds(118)),
       u"the site asked to wait: going on in 1 min 58 s"_s},
      {Notice(SiteNotice::Kind::NotAnswering, std::chrono::seconds(8)),
       u"the site is not answering: next try in 8 s"_s},
      {Notice(SiteNotice::Kind::Blocking, std::chrono::seconds(60)),
       u"the site seems to be blocking: next try in 1 min 00 s"_s},
      {Notice(SiteNotice::Kind::SlowingDown, {}, std::chrono::milliseconds(150), u"a"_s),
       u"the site asks to slow down (a): 0.15 s between requests"_s},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text.toStdString());
    EXPECT_EQ(NoticeText(row.notice), row.text);
  }
}

// With 40 lines and none done, the progress text has only the counts. After ten answers in 4000 ms
// the rate is 10 / 4.0 s = 2.5/s, and the time left is (40 - 10) / 2.5 = 12 s. A no-details answer
// counts toward done but has no count of its own in the progress text, while the summary lists it.
TEST(CliProgress, Texts) {
  RunTally tally;
  tally.total = 40;
  EXPECT_EQ(ProgressText(tally, std::chrono::milliseconds(0)),
            u"0/40 done, 0 filed, 0 not filed, 0 failed"_s)
      << "no rate and no time left before the first lookup ends";
  for (int i = 0; i < 5; ++i) tally.Count(Status::Filed);
  for (int i = 0; i < 3; ++i) tally.Count(Status::NotFiled);
  tally.Count(Status::NoDetails);
  tally.Count(Status::Failed);
  EXPECT_EQ(ProgressText(tally, std::chrono::milliseconds(4000)),
            u"10/40 done, 5 filed, 3 not filed, 1 failed, 2.5/s, 12 s left"_s);
  // The summary gives the elapsed time to one decimal and names the lines still unanswered: 40 -
  // 10 = 30 not looked up.
  EXPECT_EQ(SummaryText(tally, std::chrono::milliseconds(4000), false),
            u"40 lines in 4.0 s: 5 filed, 3 not filed, 1 no details, 1 failed, 30 not looked up"_s);
  // A skipped line is counted, yet it is still reported as not looked up. Eleven are now counted
  // and the summary still says 30: 29 never reached plus the one skipped. 4240 ms shows as 4.2 s,
  // and the stopped flag appends "(stopped)".
  tally.Count(Status::Skipped);
  EXPECT_EQ(SummaryText(tally, std::chrono::milliseconds(4240), true),
            u"40 lines in 4.2 s: 5 filed, 3 not filed, 1 no details, 1 failed, 30 not looked up "
            "(stopped)"_s);

  // One line: "line" is singular, 10 ms rounds to 0.0 s, and with every line answered the "not
  // looked up" part is left out.
  RunTally one;
  one.total = 1;
  one.Count(Status::NotFiled);
  EXPECT_EQ(SummaryText(one, std::chrono::milliseconds(10), false),
            u"1 line in 0.0 s: 0 filed, 1 not filed, 0 no details, 0 failed"_s);
}

// The lookups answered by a site other than the first close the summary, a phrase a site in
// the order they are asked, each with why the sites before it were passed over.
TEST(CliProgress, TheSummarySaysWhichOtherSitesAnswered) {
  // Six filed lines in 1000 ms give the plain summary. Each fallback entry holds the answering
  // site, its count, and the sites passed over with their reasons, and adds a phrase after "; ".
  // Phrases are joined by ", " and reasons inside the parentheses by "; ". A count of 1 reads
  // "lookup".
  RunTally tally;
  tally.total = 6;
  for (int i = 0; i < 6; ++i) tally.Count(Status::Filed);
  const QString plain = u"6 lines in 1.0 s: 6 filed, 0 not filed, 0 no details, 0 failed"_s;
  const struct {
    const char* name;
    QList<FallbackAnswers> fallbacks;
    QString text;
  } rows[] = {
      {"the first answered all", {}, plain},
      {"one site, one reason",
       {{u"b"_s, 5, {{u"a"_s, u"connection refused"_s}}}},
       plain + u"; 5 lookups answered by site b (site a: connection refused)"_s},
      {"one lookup, no reason known",
       {{u"b"_s, 1, {}}},
       plain + u"; 1 lookup answered by site b"_s},
      {"two sites",
       {{u"b"_s, 2, {{u"a"_s, u"HTTP 500"_s}}}, {u"c"_s, 1, {{u"b"_s, u"HTTP 404"_s}}}},
       plain + u"; 2 lookups answered by site b (site a: HTTP 500), 1 lookup answered by site c "
               u"(site b: HTTP 404)"_s},
      {"two sites passed over for one",
       {{u"c"_s, 3, {{u"a"_s, u"connection refused"_s}, {u"b"_s, u"HTTP 503"_s}}}},
       plain + u"; 3 lookups answered by site c (site a: connection refused; site b: HTTP 503)"_s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SummaryText(tally, std::chrono::milliseconds(1000), false, row.fallbacks), row.text);
  }
}

// The line as drawn on terminals of several widths: never wider than one column short of the
// terminal (so it never wraps), the site's notice first, and no time left while the site holds
// the run up.
TEST(CliProgress, TheLineFitsTheTerminal) {
  // The same tally as in Texts: ten of 40 done, 2.5/s, 12 s left. The full line is exactly 60
  // columns (11 + 9 + 13 + 10 + 7 + 10), so it fits at 61 and loses its rate at 60. At 40 the
  // filed and not-filed counts go as well; narrower still, only the done count remains, cut with
  // an ellipsis below its own width. A notice comes first, followed by "; ", and when even it does
  // not fit it is cut from the front so its time stays.
  RunTally tally;
  tally.total = 40;
  for (int i = 0; i < 5; ++i) tally.Count(Status::Filed);
  for (int i = 0; i < 3; ++i) tally.Count(Status::NotFiled);
  tally.Count(Status::NoDetails);
  tally.Count(Status::Failed);
  const auto elapsed = std::chrono::milliseconds(4000);
  using Kind = SiteNotice::Kind;
  const SiteNotice none;
  const SiteNotice wait = Notice(Kind::AskedToWait, std::chrono::seconds(12));
  const SiteNotice outage = Notice(Kind::NotAnswering, std::chrono::seconds(8));
  const SiteNotice slower = Notice(Kind::SlowingDown, {}, std::chrono::milliseconds(200), u"a"_s);
  const SiteNotice wideName =
      Notice(Kind::SlowingDown, {}, std::chrono::milliseconds(200), u"镜像站"_s);
  const struct {
    const char* name;
    SiteNotice notice;
    int columns;
    QString line;
  } cases[] = {
      {"all of it at 80", none, 80,
       u"10/40 done, 5 filed, 3 not filed, 1 failed, 2.5/s, 12 s left"_s},
      {"no width read: 80", none, 0,
       u"10/40 done, 5 filed, 3 not filed, 1 failed, 2.5/s, 12 s left"_s},
      {"exactly one column to spare", none, 61,
       u"10/40 done, 5 filed, 3 not filed, 1 failed, 2.5/s, 12 s left"_s},
      {"one column short: the rate goes first", none, 60,
       u"10/40 done, 5 filed, 3 not filed, 1 failed, 12 s left"_s},
      {"40: then the counts of answers", none, 40, u"10/40 done, 1 failed, 12 s left"_s},
      {"20: the done count last", none, 20, u"10/40 done"_s},
      {"narrower than the done count: cut", none, 8, u"10/40…"_s},
      {"one column: nothing", none, 1, QString()},
      {"a wait first, and no time left", wait, 100,
       u"the site asked to wait: going on in 12 s; 10/40 done, 5 filed, 3 not filed, 1 failed, "
       "2.5/s"_s},
      {"a wait at 60", wait, 60, u"the site asked to wait: going on in 12 s; 10/40 done"_s},
      {"a wait at 40 keeps its end", wait, 40, u"…site asked to wait: going on in 12 s"_s},
      {"an outage at 20", outage, 20, u"…next try in 8 s"_s},
      {"a slower pace keeps the time left", slower, 120,
       u"the site asks to slow down (a): 0.2 s between requests; 10/40 done, 5 filed, 3 not "
       "filed, 1 failed, 2.5/s, 12 s left"_s},
      {"a slower pace at 100", slower, 100,
       u"the site asks to slow down (a): 0.2 s between requests; 10/40 done, 5 filed, 1 failed, "
       "12 s left"_s},
      {"a wide site name takes two columns a character", wideName, 60,
       u"the site asks to slow down (镜像站): 0.2 s between requests"_s},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const QString line = ProgressLine(tally, elapsed, row.notice, row.columns);
    EXPECT_EQ(line.toStdString(), row.line.toStdString());
    // DisplayWidth counts a wide character as two columns. A width of 0 is checked against
    // kDefaultColumns, and the row for 0 expects the same line as the row for 80.
    EXPECT_LE(DisplayWidth(line), (row.columns > 0 ? row.columns : kDefaultColumns) - 1);
  }

  // Every width from 2 to 140, each notice: it fits, and a notice that shows says how long.
  for (const SiteNotice& notice : {none, wait, outage, slower, wideName}) {
    for (int columns = 2; columns <= 140; ++columns) {
      SCOPED_TRACE(columns);
      const QString line = ProgressLine(tally, elapsed, notice, columns);
      EXPECT_LE(DisplayWidth(line), columns - 1) << line.toStdString();
      EXPECT_FALSE(line.isEmpty());
      if (notice.kind == Kind::AskedToWait && columns >= 8) {
        EXPECT_TRUE(line.startsWith(u"the site asked"_s) || line.endsWith(u"12 s"_s))
            << line.toStdString();
        EXPECT_FALSE(line.contains(u"left"_s)) << line.toStdString();
      }
    }
  }
}

// Below a minute the text is in seconds. Below an hour it is minutes and zero-padded seconds, so
// 65 s reads "1 min 05 s". From an hour on it is hours and zero-padded minutes with the seconds
// dropped: 3725 s is 1 h 2 min 5 s and reads "1 h 02 min". A negative length reads "0 s".
TEST(CliProgress, Durations) {
  const struct {
    const char* name;
    qint64 seconds;
    QString text;
  } cases[] = {
      {"zero", 0, u"0 s"_s},
      {"under a minute", 59, u"59 s"_s},
      {"minutes pad seconds", 65, u"1 min 05 s"_s},
      {"hours pad minutes", 3725, u"1 h 02 min"_s},
      {"negative is zero", -3, u"0 s"_s},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DurationText(std::chrono::seconds(row.seconds)), row.text);
  }
}

}  // namespace
}  // namespace corvand
