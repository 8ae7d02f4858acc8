// corvand-cli end to end: the built program as a child process against a scripted site.
#include "cli_fixture.h"
#include "loopback_site.h"
#include "support/xlsx_reader.h"
#include "text/display_width.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>

namespace corvand {
namespace {

// Runs the built corvand-cli as a child process against site_, a scripted loopback site: Serve
// gives a domain its replies as CannedReply lists of SiteStep, and Requests and Tries count what
// arrived. Run starts the program with arguments and optional standard input and returns a
// Finished with the exit status, standard output and standard error; Start and Wait split that, so
// a case can redirect a stream, change the child before exec, send signals or read standard error
// while the program runs. Cases cover each output format, exit statuses 0 to 3 and those after a
// signal, retries, early ends, bad input, --resume and -o, terminals made with openpty, and stop
// signals. kShortTimeout sets 700 ms, so the list's silent.example times out quickly.
const QStringList kShortTimeout{u"--timeout-ms"_s, u"700"_s};

TEST_F(CliTest, LinesFormatIsTheWindowsResultLines) {
  // MixedList has eight lines, including an empty one; its records appear in the TSV test below.
  const Finished f = Run(QStringList{MixedList()} + kShortTimeout);
  EXPECT_FALSE(f.crashed);
  EXPECT_EQ(f.exitCode, 1) << "some lookups failed";
  // Only the filed and not-filed lookups write a line; the no-details lines, the empty one and the
  // failures write none.
  EXPECT_EQ(QString::fromUtf8(f.out),
            u"found.example  京ICP备12345678号-1\n"
            "gbk.example  京ICP备87654321号\n"
            "unfiled.example  未备案\n"_s);
  EXPECT_EQ(site_.Requests(), 8) << "every line, the empty one included, is looked up";
}

TEST_F(CliTest, TsvReportsEveryLineWithItsStatusAndReason) {
  const Finished f = Run(QStringList{u"--format"_s, u"tsv"_s, MixedList()} + kShortTimeout);
  EXPECT_FALSE(f.crashed);
  EXPECT_EQ(f.exitCode, 1);
  // Eight records followed by the empty string after the last line break give 9 parts.
  const QStringList records = QString::fromUtf8(f.out).split(u'\n');
  ASSERT_EQ(records.size(), 9) << f.out.toStdString();
  EXPECT_EQ(records[0], u"1\tfound.example\tfiled\t京ICP备12345678号-1\t"_s);
  EXPECT_EQ(records[1], u"2\tgbk.example\tfiled\t京ICP备87654321号\t"_s);
  EXPECT_EQ(records[2], u"3\tunfiled.example\tnot-filed\t\t"_s);
  EXPECT_EQ(records[3], u"4\tplain.example\tno-details\t\t"_s);
  // The empty fifth line was looked up too, and got a page without details.
  EXPECT_EQ(records[4], u"5\t\tno-details\t\t"_s);
  EXPECT_EQ(records[5], u"6\tmissing.example\tfailed\t\tHTTP 404"_s);
  // Only the start is compared: what follows "timed out" can vary.
  EXPECT_TRUE(records[6].startsWith(u"7\tsilent.example\tfailed\t\ttimed out"_s))
      << records[6].toStdString();
  EXPECT_EQ(records[7], u"8\treset.example\tfailed\t\tconnection reset"_s);
  EXPECT_EQ(records[8], QString()) << "the output ends with a line break";
  EXPECT_TRUE(f.err.startsWith("corvand-cli: 8 lines in ")) << f.err.toStdString();
  // 2 + 1 + 2 + 3 = 8, one count for each line.
  EXPECT_TRUE(f.err.endsWith(": 2 filed, 1 not filed, 2 no details, 3 failed\n"))
      << f.err.toStdString();
  EXPECT_FALSE(f.err.contains('\r')) << "no progress line when standard error is no terminal";
}

TEST_F(CliTest, JsonLinesCarryTheSameRecords) {
  const Finished f = Run(QStringList{u"--format"_s, u"jsonl"_s, MixedList()} + kShortTimeout);
  EXPECT_EQ(f.exitCode, 1);
  const QList<QByteArray> lines = f.out.split('\n');
  ASSERT_EQ(lines.size(), 9);
  const QStringList statuses{u"filed"_s,      u"filed"_s,  u"not-filed"_s, u"no-details"_s,
                             u"no-details"_s, u"failed"_s, u"failed"_s,    u"failed"_s};
  // A reason key appears only on failed records and a number key only on filed ones; they are left
  // out rather than written empty.
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(lines[i].toStdString());
    QJsonParseError error{};
    const QJsonObject record = QJsonDocument::fromJson(lines[i], &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(record.value(u"line"_s).toInt(), i + 1);
    EXPECT_EQ(record.value(u"status"_s).toString(), statuses[i]);
    EXPECT_EQ(record.contains(u"reason"_s), statuses[i] == u"failed"_s);
    EXPECT_EQ(record.contains(u"number"_s), statuses[i] == u"filed"_s);
  }
  const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
  EXPECT_EQ(first.value(u"domain"_s).toString(), u"found.example"_s);
  EXPECT_EQ(first.value(u"number"_s).toString(), u"京ICP备12345678号-1"_s);
  EXPECT_EQ(QJsonDocument::fromJson(lines[5]).object().value(u"reason"_s).toString(),
            u"HTTP 404"_s);
}

TEST_F(CliTest, EveryLineAnsweredIsExitZero) {
  // A no-details page is an answer, so these two lines leave nothing failed and the exit is 0.
  site_.Serve(u"a.example"_s, {Ok(kFiledUtf8Page)});
  site_.Serve(u"b.example"_s, {Ok(kNoDetailsPage)});
  const Finished f = Run({u"--format"_s, u"tsv"_s, WriteList(u"l.txt"_s, "a.example\nb.example")});
  EXPECT_EQ(f.exitCode, 0) << f.err.toStdString();
  EXPECT_EQ(f.out.count('\n'), 2);
  EXPECT_EQ(f.err.count('\n'), 1) << "the summary alone: " << f.err.toStdString();
}

TEST_F(CliTest, RecordsKeepInputOrderWhileLinesFollowTheLookups) {
  // Line 1 answers late; with three workers, lines 2 and 3 end first.
  site_.Serve(u"slow.example"_s,
              {{SiteStep::Pause(std::chrono::milliseconds(500)),
                SiteStep::Send(LoopbackSite::OkReply(kNotFiledPage)), SiteStep::Close()}});
  site_.Serve(u"b.example"_s, {Ok(kNotFiledPage)});
  site_.Serve(u"c.example"_s, {Ok(kNotFiledPage)});
  const QString list = WriteList(u"l.txt"_s, "slow.example\nb.example\nc.example\n");

  // With TSV, records stay in list order whatever order the lookups end in.
  const Finished tsv = Run({u"--format"_s, u"tsv"_s, u"--workers"_s, u"3"_s, list});
  EXPECT_EQ(tsv.exitCode, 0);
  EXPECT_EQ(tsv.out, QByteArray("1\tslow.example\tnot-filed\t\t\n"
                                "2\tb.example\tnot-filed\t\t\n"
                                "3\tc.example\tnot-filed\t\t\n"));

  const Finished lines = Run({u"--workers"_s, u"3"_s, list});
  EXPECT_EQ(lines.exitCode, 0);
  EXPECT_TRUE(QString::fromUtf8(lines.out).endsWith(u"slow.example  未备案\n"_s))
      << "the late lookup is still reported, last: " << lines.out.toStdString();
  // All three not-filed answers are written, the slow one last.
  EXPECT_EQ(lines.out.count('\n'), 3);
}

TEST_F(CliTest, RetriesAreForFailedLookupsOnly) {
  const CannedReply error500 = Status(500, "Internal Server Error");
  const struct {
    const char* name;
    QList<CannedReply> replies;
    QString retries;
    QString status;
    int tries;
    int exitCode;
  } cases[] = {
      {"a server error once, then the page",
       {error500, Ok(kFiledUtf8Page)},
       u"1"_s,
       u"filed"_s,
       2,
       0},
      {"a reset once, then the page",
       {{SiteStep::Reset()}, Ok(kNotFiledPage)},
       u"2"_s,
       u"not-filed"_s,
       2,
       0},
      {"without retries a failure stays",
       {error500, Ok(kFiledUtf8Page)},
       u"0"_s,
       u"failed"_s,
       1,
       1},
      {"retries run out", {error500}, u"2"_s, u"failed"_s, 3, 1},
      {"a page without details is an answer, not a failure",
       {Ok(kNoDetailsPage)},
       u"3"_s,
       u"no-details"_s,
       1,
       0},
      {"a not-filed page is an answer", {Ok(kNotFiledPage)}, u"3"_s, u"not-filed"_s, 1, 0},
  };
  // Each row gets its own domain, d1.example to d6.example, so Tries counts that row's requests
  // alone.
  int n = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const QString domain = u"d%1.example"_s.arg(++n);
    site_.Serve(domain, row.replies);
    const Finished f =
        Run({u"--format"_s, u"tsv"_s, u"--retries"_s, row.retries, u"--retry-pause"_s, u"20"_s,
             WriteList(domain + u".txt"_s, domain.toUtf8())});
    EXPECT_EQ(f.exitCode, row.exitCode) << f.err.toStdString();
    // section(u'\t', 2, 2) is the third field, the status.
    EXPECT_EQ(QString::fromUtf8(f.out).section(u'\t', 2, 2), row.status) << f.out.toStdString();
    // Tries is 1 plus the retries used: with the 500 and --retries 2, the lookup is tried 3 times
    // and still fails.
    EXPECT_EQ(site_.Tries(domain), row.tries);
  }
}

// Only a failure another try may mend is tried again: never another 4xx, and a 429 or 503 that
// says when to come back is waited for without spending a retry.
TEST_F(CliTest, RetriesNeverFollowAnotherReply) {
  const struct {
    const char* name;
    QList<CannedReply> replies;
    QString status;
    int tries;
  } cases[] = {
      {"a 404 is an answer of a kind",
       {Status(404, "Not Found"), Ok(kFiledUtf8Page)},
       u"failed"_s,
       1},
      {"a 403 too", {Status(403, "Forbidden"), Ok(kFiledUtf8Page)}, u"failed"_s, 1},
      {"a 429 without Retry-After is tried again",
       {Status(429, "Too Many Requests"), Ok(kFiledUtf8Page)},
       u"filed"_s,
       2},
      {"a 503 asking for no wait costs no retry",
       {SiteStep::Reply("HTTP/1.1 503 Busy\r\nRetry-After: 0\r\nContent-Length: 0\r\n\r\n"),
        Ok(kFiledUtf8Page)},
       u"filed"_s,
       2},
  };
  int n = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const QString domain = u"r%1.example"_s.arg(++n);
    site_.Serve(domain, row.replies);
    // The 503 row runs with --retries 0, yet its second try still happens, which shows the
    // Retry-After wait spends no retry; the other rows allow 3.
    const bool costsNoRetry = QString::fromLatin1(row.name).contains(u"no retry"_s);
    const Finished f =
        Run({u"--format"_s, u"tsv"_s, u"--retries"_s, costsNoRetry ? u"0"_s : u"3"_s,
             u"--retry-pause"_s, u"20"_s, WriteList(domain + u".txt"_s, domain.toUtf8())});
    EXPECT_EQ(QString::fromUtf8(f.out).section(u'\t', 2, 2), row.status) << f.out.toStdString();
    // A 404 or 403 stays at one try even with three retries allowed, while the 429 without
    // Retry-After uses one retry.
    EXPECT_EQ(site_.Tries(domain), row.tries);
  }
}

// A site that refuses every lookup is not waited for: the run ends as soon as the breaker
// opens, and the lines not looked up say why. So does a control domain that is not filed.
TEST_F(CliTest, ARunEndsEarlyWhenTheSiteNeverAnswersOrTheControlIsNotFiled) {
  const test::RefusingPort refusing;
  // A port that refuses every connection, so every lookup made fails with connection refused.
  const QString base = u"http://127.0.0.1:%1/search/"_s.arg(refusing.Port());
  const QString list = WriteList(u"l.txt"_s, "a\nb\nc\nd\ne\nf\ng\n");
  const Finished never = Run({u"--format"_s, u"tsv"_s, u"--base-url"_s, base, list});
  EXPECT_EQ(never.exitCode, 1);
  // Five lookups fail before the run gives up; the remaining two are skipped.
  EXPECT_EQ(never.out.count("\tfailed\t\tconnection refused\n"), 5);
  EXPECT_TRUE(
      never.out.endsWith("6\tf\tskipped\t\tnot looked up: the site never answered\n"
                         "7\tg\tskipped\t\tnot looked up: the site never answered\n"))
      << never.out.toStdString();
  EXPECT_TRUE(never.err.contains("corvand-cli: giving up: the site never answered"))
      << never.err.toStdString();

  site_.Serve(u"control.example"_s, {Ok(kNotFiledPage)});
  site_.Serve(u"a"_s, {Ok(kFiledUtf8Page)});
  // The control domain is looked up before the list and answers not-filed, so the list's only line
  // is never tried.
  const Finished control = Run({u"--format"_s, u"jsonl"_s, u"--control-domain"_s,
                                u"control.example"_s, WriteList(u"c.txt"_s, "a\n")});
  EXPECT_EQ(control.exitCode, 1);
  EXPECT_EQ(control.out,
            "{\"line\":1,\"domain\":\"a\",\"status\":\"skipped\",\"reason\":\"not looked up: "
            "the control domain control.example did not come back filed (not filed)\"}\n");
  // a was served a filed page but got no request.
  EXPECT_EQ(site_.Tries(u"a"_s), 0);
}

TEST_F(CliTest, BadInputIsExitTwoWithNothingLookedUp) {
  const QString good = WriteList(u"good.txt"_s, "a.example\n");
  const QString badUtf8 = WriteList(u"bad-utf8.txt"_s,
                                    "\xEF\xBB\xBF"
                                    "a.example\n\xFF\xFE\n");
  // A list in UTF-16 saved without its mark reads as bytes with a NUL after every letter.
  const QString nul = WriteList(u"nul.txt"_s, QByteArray("a.example\r\nb\0.\0c\0n\0\r\0\n\0", 20));
  // 4 MiB + 1 line feeds make 4194305 lines, one more than the 4194304 the message names.
  const QString tooLong = WriteList(u"long.txt"_s, QByteArray(4 * 1024 * 1024 + 1, '\n'));
  const struct {
    const char* name;
    QStringList args;
    QString mentions;
  } cases[] = {
      {"missing file", {good, dir_.filePath(u"missing.txt"_s)}, u"missing.txt"_s},
      {"a folder", {dir_.path()}, u"folder"_s},
      {"invalid UTF-8 after the mark", {badUtf8}, u"bad-utf8.txt"_s},
      {"an ftp base address",
       {u"--base-url"_s, u"ftp://127.0.0.1/search/"_s, good},
       u"ftp://127.0.0.1/search/"_s},
      {"a NUL character names its line and the usual cause",
       {good, nul},
       u"\"%1\": line 2 holds a NUL character; a UTF-16 file without a byte-order mark is "
       "the usual cause"_s.arg(nul)},
      {"an endless stream of zeros is not read on", {u"/dev/zero"_s}, u"line 1 holds a NUL"_s},
      {"more lines than the window's list takes", {tooLong}, u"4194304 lines"_s},
      {"a base address holding #",
       {u"--base-url"_s, site_.BaseUrl() + u"#"_s, good},
       u"cannot hold a \"#\""_s},
      {"no workers", {u"--workers"_s, u"0"_s, good}, u"--workers"_s},
      {"an unknown format", {u"--format"_s, u"xml"_s, good}, u"xml"_s},
      {"an unknown option", {u"--parallel"_s, good}, u"parallel"_s},
      {"an earlier output that is not there",
       {u"--resume"_s, dir_.filePath(u"earlier.tsv"_s), good},
       u"earlier.tsv"_s},
      {"an earlier output that is a folder", {u"--resume"_s, dir_.path(), good}, u"folder"_s},
      {"--resume with an empty name", {u"--resume"_s, QString(), good}, u"--resume"_s},
  };
  // Every row must end with status 2, nothing on standard output and standard error naming the
  // cause.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const Finished f = Run(row.args);
    EXPECT_FALSE(f.crashed);
    EXPECT_EQ(f.exitCode, 2);
    EXPECT_TRUE(f.out.isEmpty()) << f.out.toStdString();
    EXPECT_TRUE(QString::fromUtf8(f.err).contains(row.mentions)) << f.err.toStdString();
  }
  // No request in any row, including the rows where a good list comes before the bad one: all
  // input is checked before the first lookup.
  EXPECT_EQ(site_.Requests(), 0);
}

TEST_F(CliTest, StandardInputIsReadLikeAFile) {
  site_.Serve(u"a.example"_s, {Ok(kNotFiledPage)});
  site_.Serve(u"b.example"_s, {Ok(kNoDetailsPage)});
  site_.Serve(u"c.example"_s, {Ok(kFiledUtf8Page)});
  // An empty domain gets its own reply, for the empty line the stream holds.
  site_.Serve(QString(), {Ok(kNoDetailsPage)});
  // A UTF-16 stream with its mark, CR line ends and an empty line, which is looked up too.
  const QByteArray utf16 =
      QByteArray("\xFF\xFE", 2) +
      QByteArray(reinterpret_cast<const char*>(u"a.example\r\rb.example\r"), 2 * 21);
  // The literal has 21 UTF-16 code units (9 + 2 + 9 + 1), so 2 * 21 bytes take it without its
  // final zero. The two CRs make the empty second line, looked up as no-details.
  const Finished alone = Run({u"--format"_s, u"tsv"_s}, utf16);
  EXPECT_EQ(alone.exitCode, 0) << alone.err.toStdString();
  EXPECT_EQ(alone.out, QByteArray("1\ta.example\tnot-filed\t\t\n"
                                  "2\t\tno-details\t\t\n"
                                  "3\tb.example\tno-details\t\t\n"));

  // A file and then "-" for standard input: the records are numbered across both in argument
  // order, so the file's line is 1 and the input's is 2.
  const Finished mixed =
      Run({u"--format"_s, u"tsv"_s, WriteList(u"c.txt"_s, "c.example"), u"-"_s}, "a.example");
  EXPECT_EQ(mixed.exitCode, 0) << mixed.err.toStdString();
  EXPECT_EQ(mixed.out, QByteArray("1\tc.example\tfiled\t\xE4\xBA\xAC"
                                  "ICP\xE5\xA4\x87"
                                  "12345678\xE5\x8F\xB7-1\t\n"
                                  "2\ta.example\tnot-filed\t\t\n"));
}

TEST_F(CliTest, EmptyListLooksUpNothingAndSucceeds) {
  // A file holding only a UTF-8 byte-order mark has no lines.
  const Finished f = Run({u"--format"_s, u"tsv"_s, WriteList(u"empty.txt"_s, "\xEF\xBB\xBF")});
  EXPECT_EQ(f.exitCode, 0);
  EXPECT_TRUE(f.out.isEmpty());
  EXPECT_EQ(site_.Requests(), 0);
}

TEST_F(CliTest, HttpsIsAcceptedAndItsFailuresAreReported) {
  const test::RefusingPort refusing;
  const QString base = u"https://127.0.0.1:%1/search/"_s.arg(refusing.Port());
  const Finished f =
      Run({u"--format"_s, u"tsv"_s, u"--base-url"_s, base, WriteList(u"l.txt"_s, "a.example")});
  EXPECT_EQ(f.exitCode, 1) << "a failed lookup, not a usage error: " << f.err.toStdString();
  // The https base is accepted and the refusal is reported like any other failed lookup.
  EXPECT_EQ(f.out, QByteArray("1\ta.example\tfailed\t\tconnection refused\n"));
}

TEST_F(CliTest, CsvCarriesTheSameRecordsAfterAHeaderRow) {
  const Finished f = Run(QStringList{u"--format"_s, u"csv"_s, MixedList()} + kShortTimeout);
  EXPECT_EQ(f.exitCode, 1);
  // A header row, eight records and the empty piece after the final CR LF make 10.
  const QStringList rows = QString::fromUtf8(f.out).split(u"\r\n"_s);
  ASSERT_EQ(rows.size(), 10) << f.out.toStdString();
  EXPECT_EQ(rows[0], u"line,domain,status,number,reason"_s) << "no byte-order mark on the output";
  EXPECT_EQ(rows[1], u"1,found.example,filed,京ICP备12345678号-1,"_s);
  EXPECT_EQ(rows[3], u"3,unfiled.example,not-filed,,"_s);
  EXPECT_EQ(rows[5], u"5,,no-details,,"_s);
  EXPECT_EQ(rows[6], u"6,missing.example,failed,,HTTP 404"_s);
  EXPECT_EQ(rows[8], u"8,reset.example,failed,,connection reset"_s);
  EXPECT_EQ(rows[9], QString()) << "the last row ends with CR LF";
  EXPECT_EQ(f.out.count("\r\n"), f.out.count('\n')) << "no bare line feeds";
}

TEST_F(CliTest, XlsxIsAWorkbookOfTheSameRecordsAsTsv) {
  const QString list = MixedList();
  // The TSV run of the same list gives the expected cells.
  const Finished tsv = Run(QStringList{u"--format"_s, u"tsv"_s, list} + kShortTimeout);
  const QString path = dir_.filePath(u"filings.xlsx"_s);
  QProcess process;
  // The workbook goes to a file, since standard output cannot show it and --format xlsx is refused
  // on a terminal.
  process.setStandardOutputFile(path);
  Start(process, QStringList{u"--format"_s, u"xlsx"_s, list} + kShortTimeout);
  const Finished xlsx = Wait(process);
  EXPECT_FALSE(xlsx.crashed);
  EXPECT_EQ(xlsx.exitCode, tsv.exitCode);
  EXPECT_TRUE(xlsx.err.endsWith(": 2 filed, 1 not filed, 2 no details, 3 failed\n"))
      << xlsx.err.toStdString();

  const test::XlsxRead read = test::ReadXlsx(path);
  ASSERT_EQ(read.error, QString());
  ASSERT_EQ(read.sheets.size(), 1);
  const QList<QList<test::XlsxCell>>& rows = read.sheets[0].rows;
  QStringList records = QString::fromUtf8(tsv.out).split(u'\n');
  records.removeLast();
  // One header row, whose second cell is "domain", then one row per TSV record.
  ASSERT_EQ(rows.size(), records.size() + 1);
  EXPECT_EQ(rows[0][1].value, u"domain"_s);
  for (qsizetype i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(records[i].toStdString());
    const QStringList fields = records[i].split(u'\t');
    for (qsizetype c = 0; c < fields.size(); ++c) {
      // A row may end before its empty trailing fields; a default XlsxCell takes their place, with
      // an empty value.
      const test::XlsxCell cell = c < rows[i + 1].size() ? rows[i + 1][c] : test::XlsxCell{};
      // The two runs' time-outs may have come at different stages of the exchange.
      if (fields[c].startsWith(u"timed out"_s)) {
        EXPECT_TRUE(cell.value.startsWith(u"timed out"_s)) << cell.value.toStdString();
        continue;
      }
      EXPECT_EQ(cell.value, fields[c]);
      if (cell.present) {
        // A cell that is present holds a shared string, type "s", even where the text is a line
        // number.
        EXPECT_EQ(cell.type, u"s"_s);
      }
    }
  }
}

TEST_F(CliTest, AWorkbookThatCannotBeWrittenIsExitThree) {
  site_.Serve(u"a.example"_s, {Ok(kNotFiledPage)});
  QProcess process;
  // Every write to /dev/full fails with ENOSPC, the "No space left on device" in the message.
  process.setStandardOutputFile(u"/dev/full"_s);
  Start(process, {u"--format"_s, u"xlsx"_s, WriteList(u"l.txt"_s, "a.example\n")});
  const Finished f = Wait(process);
  EXPECT_FALSE(f.crashed);
  EXPECT_EQ(f.exitCode, 3);
  EXPECT_TRUE(f.err.contains("corvand-cli: cannot write the results: No space left on device\n"))
      << f.err.toStdString();
}

TEST_F(CliTest, XlsxIsRefusedOnATerminalBeforeAnythingIsLookedUp) {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  // The pseudo-terminal's slave side is opened by name as the child's standard output; the master
  // side shows what reached it.
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  site_.Serve(u"a.example"_s, {Ok(kNotFiledPage)});
  QProcess process;
  process.setStandardOutputFile(QString::fromLocal8Bit(name));
  Start(process, {u"--format"_s, u"xlsx"_s, WriteList(u"l.txt"_s, "a.example\n")});
  const Finished f = Wait(process);
  EXPECT_EQ(f.exitCode, 2);
  EXPECT_TRUE(
      f.err.startsWith("corvand-cli: --format xlsx writes a workbook, which a terminal "
                       "cannot show: write it to a file"))
      << f.err.toStdString();
  // The refusal comes before the first request.
  EXPECT_EQ(site_.Requests(), 0);
  // Nothing reached the terminal.
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char byte = 0;
  // With O_NONBLOCK set, read returns -1 or 0 when nothing has arrived, which is less than 1.
  EXPECT_LT(::read(master, &byte, 1), 1);

  // With -o the workbook goes to its file, whatever standard output is.
  QProcess toFile;
  toFile.setStandardOutputFile(QString::fromLocal8Bit(name));
  const QString workbook = dir_.filePath(u"filings.xlsx"_s);
  // The list is the l.txt written by the first run; -o sends the workbook to a file while standard
  // output stays the terminal.
  Start(toFile, {u"--format"_s, u"xlsx"_s, u"-o"_s, workbook, dir_.filePath(u"l.txt"_s)});
  const Finished written = Wait(toFile);
  EXPECT_EQ(written.exitCode, 0) << written.err.toStdString();
  QFile file(workbook);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.read(2) == "PK") << "an xlsx workbook is a zip archive";
  ::close(slave);
  ::close(master);
}

// Standard error as a terminal shows it: what each carriage return or line feed ends.
struct TerminalLines {
  QStringList drawn;     // overwritten in place: ended by a carriage return
  QStringList messages;  // kept: ended by a line feed
  // The number of line feeds seen; compared with the number of messages, it shows that no line
  // feed ended anything else.
  int lineFeeds = 0;
};

// The terminal's line discipline turns each line feed into CR LF; an escape sequence (the
// clearing of the line) takes no column.
TerminalLines ReadTerminal(const QByteArray& bytes) {
  // A CSI sequence: ESC [, digits and semicolons, then a letter, such as the clearing of the line.
  static const QRegularExpression escape(u"\x1b\\[[0-9;]*[A-Za-z]"_s);
  TerminalLines lines;
  QString text = QString::fromUtf8(bytes);
  text.remove(escape);
  // Done before the loop so that the CR of a CR LF pair is not taken as a redraw: "x\r\n" would
  // otherwise add "x" to drawn and an empty message.
  text.replace(u"\r\n"_s, u"\n"_s);
  QString current;
  for (const QChar c : std::as_const(text)) {
    if (c == u'\r') {
      // A CR right after another CR or a line feed adds nothing.
      if (!current.isEmpty()) lines.drawn.append(current);
      current.clear();
    } else if (c == u'\n') {
      ++lines.lineFeeds;
      lines.messages.append(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // Text still open when the bytes end was drawn but never ended, so it counts as drawn.
  if (!current.isEmpty()) lines.drawn.append(current);
  return lines;
}

// Standard error on a terminal 40 and 100 columns wide, during a wait the site asked for: every
// redraw of the progress line fits in one column less than the terminal, so none wraps into a
// row of its own that the next redraw would leave behind, and the screen holds the messages
// alone. The wait comes first, without a time left.
TEST_F(CliTest, TheProgressLineFitsTheTerminalAndLeavesNoRowBehind) {
  for (const int columns : {40, 100}) {
    SCOPED_TRACE(columns);
    int master = -1;
    int slave = -1;
    char name[256] = {};
    winsize size{};
    size.ws_row = 24;
    // The terminal's width; openpty sets it from this winsize, and the program sizes its progress
    // line from it.
    size.ws_col = static_cast<unsigned short>(columns);
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, &size), 0);
    // Read as the child writes, so that it never waits on a full terminal.
    QByteArray screen;
    std::atomic<bool> done{false};
    // Drains the master side as the child writes, polling every 20 ms; it ends when done is set or
    // read returns 0 or less.
    std::thread reader([&] {
      char buffer[4096];
      while (!done) {
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 20) <= 0) continue;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        screen.append(buffer, n);
      }
    });

    QByteArray list;
    for (int i = 1; i <= 12; ++i) {
      // The width is part of each domain, e.g. w40c1.example, so the two runs never share replies.
      const QString domain = u"w%1c%2.example"_s.arg(columns).arg(i);
      site_.Serve(domain, {Ok(kFiledUtf8Page)});
      list += domain.toUtf8() + '\n';
    }
    // The first domain answers 429 with Retry-After: 2 before its page, so the progress line shows
    // the wait.
    site_.Serve(u"w%1c1.example"_s.arg(columns),
                {SiteStep::Reply("HTTP/1.1 429 Too Many Requests\r\nRetry-After: 2\r\n"
                                 "Content-Length: 0\r\n\r\n"),
                 Ok(kFiledUtf8Page)});
    QProcess process;
    process.setStandardErrorFile(QString::fromLocal8Bit(name));
    Start(process, {u"--format"_s, u"tsv"_s, WriteList(u"w%1.txt"_s.arg(columns), list)});
    const Finished f = Wait(process);
    ::close(slave);
    // Gives the reader a last 100 ms to take what the child wrote before it exited.
    test::Pump(std::chrono::milliseconds(100));
    done = true;
    reader.join();
    ::close(master);
    EXPECT_EQ(f.exitCode, 0);
    EXPECT_EQ(f.out.count('\n'), 12);

    const TerminalLines lines = ReadTerminal(screen);
    // At least three redraws, so the width check below has something to check.
    EXPECT_GE(lines.drawn.size(), 3) << screen.toStdString();
    bool waitShown = false;
    for (const QString& line : lines.drawn) {
      // One column short of the width: a line that filled every column could wrap on some
      // terminals.
      EXPECT_LE(DisplayWidth(line), columns - 1) << line.toStdString();
      if (line.contains(u"wait"_s)) {
        waitShown = true;
        // A shortened line starts with the ellipsis instead of the full wording.
        EXPECT_TRUE(line.startsWith(u"the site asked to wait: going on in "_s) ||
                    line.startsWith(u"…"_s))
            << line.toStdString();
        EXPECT_FALSE(line.contains(u" left"_s)) << line.toStdString();
      }
    }
    EXPECT_TRUE(waitShown) << screen.toStdString();
    // Only the messages moved the cursor down: each of them ends in a line feed of its own.
    EXPECT_EQ(lines.lineFeeds, lines.messages.size());
    for (const QString& message : lines.messages) {
      // Every kept line is one of the program's messages, each with its prefix.
      EXPECT_TRUE(message.startsWith(u"corvand-cli: "_s)) << message.toStdString();
    }
    // The summary comes last, after the 12 records.
    EXPECT_TRUE(lines.messages.last().startsWith(u"corvand-cli: 12 lines in "_s))
        << screen.toStdString();
  }
}

// An interrupted run, resumed: what was answered is copied, the rest is looked up, and the
// result is the output of one whole run. The earlier output may be in any format.
TEST_F(CliTest, ResumeFinishesAnInterruptedRunWithoutRefetching) {
  const struct {
    const char* name;
    QString earlierFormat;
    QString format;
  } cases[] = {
      {"tsv", u"tsv"_s, u"tsv"_s},
      {"jsonl", u"jsonl"_s, u"jsonl"_s},
      {"csv", u"csv"_s, u"csv"_s},
      {"a tsv output resumed as jsonl", u"tsv"_s, u"jsonl"_s},
  };
  int n = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // A prefix per row, r1- to r4-, keeps each row's domains and their Tries apart.
    const QString p = u"r%1-"_s.arg(++n);
    site_.Serve(p + u"a"_s, {Ok(kFiledUtf8Page)});
    site_.Serve(p + u"b"_s, {Ok(kNotFiledPage)});
    // The first run gets the reset and records a failure; the try after it gets the page.
    site_.Serve(p + u"c"_s, {{SiteStep::Reset()}, Ok(kNotFiledPage)});  // fails the first time
    site_.Serve(p + u"d"_s, {Ok(kNoDetailsPage)});
    site_.Serve(p + u"e"_s, {Ok(kFiledUtf8Page)});
    const QString list = WriteList(
        p + u"list.txt"_s,
        (p + u"a\n"_s + p + u"b\n"_s + p + u"c\n"_s + p + u"d\n"_s + p + u"e\n"_s).toUtf8());
    const Finished first = Run({u"--format"_s, row.earlierFormat, list});
    // c's failure makes the first run's status 1.
    ASSERT_EQ(first.exitCode, 1) << first.err.toStdString();
    // Killed while writing line 4's record: three whole records and a part of the fourth.
    const qsizetype fourth = first.out.indexOf(p.toUtf8() + "d");
    ASSERT_GT(fourth, 0);
    // It keeps the 4 bytes of "r1-d" for p = "r1-", since p.size() + 1 = 4, plus one byte more: a
    // tab in TSV, a comma in CSV, the closing quote in JSON lines. The fourth record is then cut
    // off inside.
    const QString earlier = WriteList(p + u"earlier"_s, first.out.left(fourth + 2 + p.size()));

    const Finished resumed = Run({u"--format"_s, row.format, u"--resume"_s, earlier, list});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    // a and b were answered and are copied, so they get no second request.
    EXPECT_EQ(site_.Tries(p + u"a"_s), 1);
    EXPECT_EQ(site_.Tries(p + u"b"_s), 1);
    EXPECT_EQ(site_.Tries(p + u"c"_s), 2) << "the failed line is looked up again";
    EXPECT_EQ(site_.Tries(p + u"d"_s), 2) << "the unfinished record is looked up again";
    EXPECT_EQ(site_.Tries(p + u"e"_s), 2) << "the line without a record is looked up";
    const Finished whole = Run({u"--format"_s, row.format, list});
    // The resumed output matches a whole run of the list, even when the earlier file was in
    // another format.
    EXPECT_EQ(resumed.out, whole.out) << "the same output as one whole run";
    EXPECT_TRUE(resumed.err.contains("ends inside a record")) << resumed.err.toStdString();
    // Only a and b count: c's failure is looked up again and d's record was cut off.
    EXPECT_TRUE(resumed.err.contains("2 answers copied")) << resumed.err.toStdString();
  }
}

// The window's CSV export (Chinese columns, statuses and reasons, with the site) finishes its
// run through --resume as the command line's own CSV does: the answered lines are copied, the
// failed and the not looked up ones looked up.
TEST_F(CliTest, ResumeReadsTheWindowsChineseCsv) {
  site_.Serve(u"zh-a"_s, {Ok(kFiledUtf8Page)});
  site_.Serve(u"zh-b"_s, {Ok(kNotFiledPage)});
  site_.Serve(u"zh-c"_s, {Ok(kNotFiledPage)});
  site_.Serve(u"zh-d"_s, {Ok(kNotFiledPage)});
  const QString list = WriteList(u"zh-list.txt"_s, "zh-a\nzh-b\nzh-c\nzh-d\n");
  const Finished whole = Run({u"--format"_s, u"tsv"_s, list});
  ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();
  const QList<QByteArray> answers = whole.out.split('\n');
  ASSERT_GE(answers.size(), 2);
  // The fourth field of the first TSV record, the filed number, so the CSV carries the number the
  // site gives.
  const QByteArray number = answers[0].split('\t').value(3);
  // The window's CSV: a UTF-8 byte-order mark, its own column names and status words, and CR LF
  // rows. Its third row records a failure and its fourth a line not looked up.
  const QString earlier = WriteList(u"zh-earlier.csv"_s,
                                    "\xEF\xBB\xBF"
                                    "行号,域名,状态,备案号,原因\r\n"
                                    "1,zh-a,已备案," +
                                        number +
                                        ",\r\n"
                                        "2,zh-b,未备案,,\r\n"
                                        "3,zh-c,查询失败,,查询网站返回错误（状态码 503）\r\n"
                                        "4,zh-d,未查询,,查询已停止（未查询）\r\n");
  const Finished resumed = Run({u"--format"_s, u"tsv"_s, u"--resume"_s, earlier, list});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
  EXPECT_EQ(site_.Tries(u"zh-a"_s), 1) << "the filed line is copied";
  EXPECT_EQ(site_.Tries(u"zh-b"_s), 1) << "the not-filed line is copied";
  EXPECT_EQ(site_.Tries(u"zh-c"_s), 2) << "the failed line is looked up again";
  EXPECT_EQ(site_.Tries(u"zh-d"_s), 2) << "the line not looked up is looked up";
  EXPECT_EQ(resumed.out, whole.out) << "the output of one whole run, in the command line's words";
  EXPECT_TRUE(resumed.err.contains("2 answers copied")) << resumed.err.toStdString();
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  // The marker makes a comparison fail visibly when the file is absent, instead of matching empty
  // output.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// -o writes the results beside the file and renames them over it at the end, so the file a
// run resumes from can be the file it writes.
TEST_F(CliTest, TheOutputFileCanBeTheResumeFile) {
  site_.Serve(u"o-a"_s, {Ok(kFiledUtf8Page)});
  site_.Serve(u"o-b"_s, {{SiteStep::Reset()}, Ok(kNotFiledPage)});  // fails the first time
  site_.Serve(u"o-c"_s, {Ok(kNoDetailsPage)});
  const QString list = WriteList(u"l.txt"_s, "o-a\no-b\no-c\n");
  const QString results = dir_.filePath(u"r.tsv"_s);

  // With -o the results go to the file and standard output stays empty.
  const Finished first = Run({u"--format"_s, u"tsv"_s, u"-o"_s, results, list});
  EXPECT_EQ(first.exitCode, 1) << first.err.toStdString();
  EXPECT_TRUE(first.out.isEmpty()) << "the results went into the file";
  EXPECT_TRUE(ReadFile(results).contains("2\to-b\tfailed\t")) << ReadFile(results).toStdString();

  // The same path both supplies the earlier answers and receives the new results.
  const Finished resumed =
      Run({u"--format"_s, u"tsv"_s, u"--resume"_s, results, u"--output"_s, results, list});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
  EXPECT_EQ(site_.Tries(u"o-a"_s), 1);
  EXPECT_EQ(site_.Tries(u"o-b"_s), 2) << "only the failed line is looked up again";
  EXPECT_EQ(site_.Tries(u"o-c"_s), 1);
  EXPECT_EQ(ReadFile(results), Run({u"--format"_s, u"tsv"_s, list}).out)
      << "the file holds the output of one whole run";
  // Two files: the list and r.tsv.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 2) << "no temporary file is left";
}

// A shell redirection into the --resume file has emptied it before the program starts (or,
// appending, would mix two outputs): refused, nothing looked up.
TEST_F(CliTest, StandardOutputIntoTheResumeFileIsRefused) {
  const QString list = WriteList(u"l.txt"_s, "a.example\n");
  const QString earlier = WriteList(u"r.tsv"_s, "1\ta.example\tfailed\t\tHTTP 500\n");
  QProcess process;
  // Append mode leaves the earlier record in place until the program checks and refuses; the last
  // check shows it unchanged.
  process.setStandardOutputFile(earlier, QIODevice::Append);
  Start(process, {u"--format"_s, u"tsv"_s, u"--resume"_s, earlier, list});
  const Finished f = Wait(process);
  EXPECT_EQ(f.exitCode, 2);
  EXPECT_TRUE(f.err.contains("standard output is the --resume file \"" + earlier.toUtf8() + '"'))
      << f.err.toStdString();
  // The message points to -o as the way out.
  EXPECT_TRUE(f.err.contains("with -o")) << f.err.toStdString();
  EXPECT_EQ(site_.Requests(), 0);
  EXPECT_EQ(ReadFile(earlier), QByteArray("1\ta.example\tfailed\t\tHTTP 500\n"));
}

// The file named by -o keeps what it had until a run has written all of its records.
TEST_F(CliTest, AnOutputFileIsReplacedOnlyByAWholeRun) {
  const QString results = WriteList(u"r.tsv"_s, "earlier results\n");
  // A missing list ends with status 2 and leaves the file as it was.
  const Finished bad = Run({u"-o"_s, results, dir_.filePath(u"missing.txt"_s)});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(ReadFile(results), QByteArray("earlier results\n"));

  // The folder does not exist, so the results cannot be written. That ends the run with status 3
  // before any request.
  const Finished nowhere = Run(
      {u"-o"_s, dir_.filePath(u"no/such/folder/r.tsv"_s), WriteList(u"l.txt"_s, "a.example\n")});
  EXPECT_EQ(nowhere.exitCode, 3);
  EXPECT_TRUE(nowhere.err.contains("corvand-cli: cannot write the results: \""))
      << nowhere.err.toStdString();
  EXPECT_EQ(site_.Requests(), 0);
  // Two files: r.tsv and l.txt.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 2) << "no temporary file is left";
}

TEST_F(CliTest, ResumeWithTheLinesFormatShowsTheCopiedAnswersFirst) {
  site_.Serve(u"c.example"_s, {Ok(kNotFiledPage)});
  const QString list = WriteList(u"l.txt"_s, "a.example\nb.example\nc.example\nd.example\n");
  const QString earlier = WriteList(u"earlier.jsonl"_s,
                                    "{\"line\":1,\"domain\":\"a.example\",\"status\":\"filed\","
                                    "\"number\":\"A-1\"}\n"
                                    "{\"line\":2,\"domain\":\"b.example\",\"status\":"
                                    "\"not-filed\"}\n"
                                    "{\"line\":4,\"domain\":\"d.example\",\"status\":"
                                    "\"no-details\"}\n");
  // The Lines format copies the earlier answers first: A-1 for a, and not filed for b. d's
  // no-details answer writes no line, and c is the one lookup.
  const Finished f = Run({u"--resume"_s, earlier, list});
  EXPECT_EQ(f.exitCode, 0) << f.err.toStdString();
  EXPECT_EQ(QString::fromUtf8(f.out), u"a.example  A-1\nb.example  未备案\nc.example  未备案\n"_s);
  // Only c.example was requested; a, b and d came from the earlier file.
  EXPECT_EQ(site_.Requests(), 1);
}

TEST_F(CliTest, ResumeRefusesAnOutputOfAnotherList) {
  const QString list = WriteList(u"l.txt"_s, "a.example\nb.example\nc.example\n");
  const struct {
    const char* name;
    QByteArray earlier;
    QString mentions;
  } cases[] = {
      {"another domain on line 2", "1\ta.example\tfiled\tX\t\n2\tz.example\tnot-filed\t\t\n",
       u"line 2 is \"b.example\" in the list but \"z.example\""_s},
      {"a line out of range", "4\td.example\tfiled\tX\t\n", u"record for line 4"_s},
      {"an unreadable record", "1\ta.example\tfiled\tX\t\nnot a record\n",
       u"line 2 of the file is no record"_s},
  };
  // Each row's earlier file disagrees with the list; the message names where, and nothing is
  // written or looked up.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const Finished f =
        Run({u"--format"_s, u"tsv"_s, u"--resume"_s, WriteList(u"e.tsv"_s, row.earlier), list});
    EXPECT_EQ(f.exitCode, 2);
    EXPECT_TRUE(f.out.isEmpty()) << f.out.toStdString();
    EXPECT_TRUE(QString::fromUtf8(f.err).contains(row.mentions)) << f.err.toStdString();
    EXPECT_TRUE(f.err.endsWith("; nothing looked up\n")) << f.err.toStdString();
  }
  EXPECT_EQ(site_.Requests(), 0);
}

TEST_F(CliTest, NormalizeLooksEachHostUpOnceFromStandardInput) {
  site_.Serve(u"a.example"_s, {Ok(kNotFiledPage)});
  // The input has a comment, an address with spaces, a capital letter, a scheme and a path, then a
  // blank line and a host with a port.
  const Finished f = Run({u"--normalize"_s, u"--format"_s, u"tsv"_s},
                         "# list\n https://A.example/x \n\na.example:8080\n");
  EXPECT_EQ(f.exitCode, 0) << f.err.toStdString();
  // The second line becomes a.example. The fourth, without its port, is the same host, so it is
  // skipped and points back to that line.
  EXPECT_EQ(f.out, QByteArray("1\t# list\tskipped\t\tcomment\n"
                              "2\ta.example\tnot-filed\t\t\n"
                              "3\t\tskipped\t\tblank line\n"
                              "4\ta.example\tskipped\t\tsame domain as line 2\n"));
  // One request for the host that appears twice.
  EXPECT_EQ(site_.Requests(), 1);
}

TEST_F(CliTest, FailuresAreReportedOnStandardErrorWithAHintForAnUnreachableSite) {
  const test::RefusingPort refusing;
  const QString base = u"http://127.0.0.1:%1/search/"_s.arg(refusing.Port());
  const QString list = WriteList(u"l.txt"_s, "a.example\nb.example\nc.example\nd.example\n");
  const Finished f = Run({u"--base-url"_s, base, list});
  EXPECT_EQ(f.exitCode, 1);
  EXPECT_TRUE(f.out.isEmpty());
  const QString err = QString::fromUtf8(f.err);
  // The hint follows the third refusal, before d.example's failure is reported.
  EXPECT_TRUE(
      err.startsWith(u"corvand-cli: a.example: connection refused\n"
                     "corvand-cli: b.example: connection refused\n"
                     "corvand-cli: c.example: connection refused\n"
                     "corvand-cli: every lookup so far got no reply from "_s +
                     base + u" (connection refused)"_s))
      << err.toStdString();
  // The hint includes a command that names the refused port.
  EXPECT_TRUE(err.contains(u"corvand-standin-site --port %1"_s.arg(refusing.Port())));
  EXPECT_EQ(err.count(u"every lookup so far"_s), 1) << "once a run, not again before the summary";
  EXPECT_TRUE(err.contains(u"corvand-cli: d.example: connection refused\n"_s));

  // Quiet, the hint is all that is said, once: no line per failure and no summary.
  const Finished quiet = Run({u"--quiet"_s, u"--base-url"_s, base, list});
  EXPECT_EQ(quiet.exitCode, 1);
  EXPECT_TRUE(quiet.err.startsWith("corvand-cli: every lookup so far got no reply from "))
      << quiet.err.toStdString();
  // One line: the hint itself.
  EXPECT_EQ(quiet.err.count('\n'), 1) << quiet.err.toStdString();
}

TEST_F(CliTest, HelpAndVersion) {
  const Finished help = Run({u"--help"_s});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.contains("Examples:"));
  // Each option must appear in the help on standard output.
  for (const char* option :
       {"--format", "csv", "--resume", "--normalize", "--quiet", "-o, --output", "apostrophe"}) {
    EXPECT_TRUE(help.out.contains(option)) << option;
  }
  EXPECT_TRUE(help.err.isEmpty());
  const Finished version = Run({u"--version"_s});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, QByteArray("corvand-cli 1.01.20140828\n"));
}

// Ctrl+C, SIGTERM (timeout, a service manager) and SIGHUP (a closed terminal) all stop the run
// in order: the lookup under way finishes, every line gets its record, the summary is written.
TEST_F(CliTest, AStopSignalFinishesTheLookupUnderWayAndReportsTheRest) {
  // Every domain's reply waits 400 ms, so the first lookup is still under way when the signal
  // comes.
  const CannedReply slow{SiteStep::Pause(std::chrono::milliseconds(400)),
                         SiteStep::Send(LoopbackSite::OkReply(kFiledUtf8Page)), SiteStep::Close()};
  const struct {
    const char* name;
    int signal;
    int exitCode;
  } cases[] = {
      {"Ctrl+C", SIGINT, 130},
      {"SIGTERM", SIGTERM, 143},
      {"SIGHUP", SIGHUP, 129},
  };
  int n = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    QStringList domains;
    for (const char* d : {"a", "b", "c", "d"}) {
      // A row suffix, e.g. a0.example, gives each row its own domains.
      domains << u"%1%2.example"_s.arg(QString::fromLatin1(d)).arg(n);
      site_.Serve(domains.last(), {slow});
    }
    ++n;
    const qsizetype before = site_.Requests();
    QProcess process;
    Start(process,
          {u"--format"_s, u"tsv"_s, WriteList(u"l%1.txt"_s.arg(n), domains.join(u'\n').toUtf8())});
    // The signal is sent once the first request has reached the site, during its 400 ms pause.
    ASSERT_TRUE(
        test::WaitUntil([&] { return site_.Requests() >= before + 1; }, std::chrono::seconds(20)));
    ::kill(static_cast<pid_t>(process.processId()), row.signal);
    const Finished f = Wait(process);
    EXPECT_FALSE(f.crashed);
    EXPECT_EQ(f.exitCode, row.exitCode);
    const QByteArray fullNumber = u"京ICP备12345678号-1"_s.toUtf8();
    QByteArray expected = "1\t" + domains[0].toUtf8() + "\tfiled\t" + fullNumber + "\t\n";
    for (int i = 1; i < 4; ++i) {
      expected += QByteArray::number(i + 1) + '\t' + domains[i].toUtf8() +
                  "\tskipped\t\tnot looked up: the run was stopped\n";
    }
    EXPECT_EQ(f.out, expected) << "the lookup under way finished and was reported";
    // Only that one request was made; the three later lines got none.
    EXPECT_EQ(site_.Requests(), before + 1);
    EXPECT_TRUE(f.err.contains("stopping:")) << f.err.toStdString();
    EXPECT_TRUE(
        f.err.endsWith("1 filed, 0 not filed, 0 no details, 0 failed, 3 not looked up "
                       "(stopped)\n"))
        << f.err.toStdString();
  }
}

// Started under nohup, a hang-up is meant to pass unnoticed: the run goes on to its end.
TEST_F(CliTest, AHangUpIgnoredAtStartStaysIgnored) {
  site_.Serve(u"slow.example"_s,
              {{SiteStep::Pause(std::chrono::milliseconds(400)),
                SiteStep::Send(LoopbackSite::OkReply(kNotFiledPage)), SiteStep::Close()}});
  site_.Serve(u"b.example"_s, {Ok(kNotFiledPage)});
  QProcess process;
  // SIGHUP is ignored in the child before exec, as nohup does; an ignored signal stays ignored
  // across exec.
  process.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
  Start(process, {u"--format"_s, u"tsv"_s, WriteList(u"l.txt"_s, "slow.example\nb.example\n")});
  ASSERT_TRUE(test::WaitUntil([&] { return site_.Requests() >= 1; }, std::chrono::seconds(20)));
  ::kill(static_cast<pid_t>(process.processId()), SIGHUP);
  const Finished f = Wait(process);
  EXPECT_FALSE(f.crashed);
  // The hang-up changed nothing: status 0 and both records.
  EXPECT_EQ(f.exitCode, 0) << f.err.toStdString();
  EXPECT_EQ(f.out, QByteArray("1\tslow.example\tnot-filed\t\t\n2\tb.example\tnot-filed\t\t\n"));
}

// Workers waiting for their --delay turn hear the stop at once: no request goes out after it,
// and nobody waits out the delay.
TEST_F(CliTest, AStopReachesLookupsWaitingForTheirTurn) {
  QByteArray list;
  for (int i = 0; i < 20; ++i) {
    const QString domain = u"p%1.example"_s.arg(i);
    site_.Serve(domain, {Ok(kNotFiledPage)});
    list += domain.toUtf8() + '\n';
  }
  QProcess process;
  // With four workers and a 600000 ms (ten-minute) --delay, one request goes out and the other
  // three wait for their turn.
  Start(process, {u"--format"_s, u"tsv"_s, u"--workers"_s, u"4"_s, u"--delay"_s, u"600000"_s,
                  WriteList(u"paced.txt"_s, list)});
  ASSERT_TRUE(test::WaitUntil([&] { return site_.Requests() >= 1; }, std::chrono::seconds(20)));
  test::Pump(std::chrono::milliseconds(200));  // the other three are waiting for their turn now
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  const Finished f = Wait(process);
  EXPECT_EQ(f.exitCode, 130) << f.err.toStdString();
  // No request after the stop, and the run did not wait out the delay.
  EXPECT_EQ(site_.Requests(), 1);
  const QList<QByteArray> records = f.out.split('\n');
  // 20 records plus the empty piece after the last line break.
  ASSERT_EQ(records.size(), 21) << f.out.toStdString();
  // Whichever of the first four took the first turn is the one answer.
  EXPECT_EQ(f.out.count("\tnot-filed\t"), 1) << f.out.toStdString();
  EXPECT_EQ(f.out.count("\tskipped\t\tnot looked up: the run was stopped\n"), 19)
      << f.out.toStdString();
  // Nothing is under way to wait for, or for a second Ctrl+C to cut short.
  EXPECT_TRUE(f.err.startsWith("corvand-cli: stopping\n")) << f.err.toStdString();
  EXPECT_FALSE(f.err.contains("under way")) << f.err.toStdString();
}

// A second Ctrl+C does not wait for lookups under way, but what has ended is not lost: every
// finished record is written, the rest marked skipped, and the summary says so.
TEST_F(CliTest, SecondInterruptEndsAtOnceKeepingWhatHasEnded) {
  // held.example and next.example never answer; quick.example answers at once.
  site_.Serve(u"held.example"_s, {{SiteStep::HoldOpen()}});
  site_.Serve(u"quick.example"_s, {Ok(kNotFiledPage)});
  site_.Serve(u"next.example"_s, {{SiteStep::HoldOpen()}});
  QProcess process;
  // Two workers and a 600000 ms time-out, so the held lookups cannot end on their own before the
  // second Ctrl+C.
  Start(process,
        {u"--format"_s, u"tsv"_s, u"--workers"_s, u"2"_s, u"--timeout-ms"_s, u"600000"_s,
         WriteList(u"l.txt"_s, "held.example\nquick.example\nnext.example\nlast.example\n")});
  // The third request comes once the second lookup has ended and been reported.
  ASSERT_TRUE(test::WaitUntil([&] { return site_.Requests() >= 3; }, std::chrono::seconds(20)));
  const auto pid = static_cast<pid_t>(process.processId());
  ::kill(pid, SIGINT);
  // The first interrupt must have been taken before the second comes, or the second would
  // only be a first.
  process.setReadChannel(QProcess::StandardError);
  QByteArray err;
  // Reads standard error in 10 ms waits until the stop message shows the first interrupt was
  // handled.
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        process.waitForReadyRead(10);
        err += process.readAllStandardError();
        return err.contains("stopping:");
      },
      std::chrono::seconds(20)));
  ::kill(pid, SIGINT);
  // Ends within 10 seconds even though two lookups never answered.
  ASSERT_TRUE(process.waitForFinished(10'000)) << "a second Ctrl+C does not wait for the lookup";
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 130);
  // The lookups still under way when the second Ctrl+C came are recorded as skipped, and
  // quick.example's answer is kept.
  EXPECT_EQ(process.readAllStandardOutput(),
            QByteArray("1\theld.example\tskipped\t\tnot looked up: the run was stopped\n"
                       "2\tquick.example\tnot-filed\t\t\n"
                       "3\tnext.example\tskipped\t\tnot looked up: the run was stopped\n"
                       "4\tlast.example\tskipped\t\tnot looked up: the run was stopped\n"));
  // The rest of standard error, including the summary, follows what was read during the wait.
  err += process.readAllStandardError();
  EXPECT_TRUE(
      err.endsWith("0 filed, 1 not filed, 0 no details, 0 failed, 3 not looked up "
                   "(stopped)\n"))
      << err.toStdString();
  // Three requests: held, quick and next; last.example was never asked.
  EXPECT_EQ(site_.Requests(), 3);
}

// Results that cannot be written are no success, and standard output that was closed is not
// taken over by whatever the program opens next.
TEST_F(CliTest, OutputThatCannotBeWrittenIsExitThree) {
  site_.Serve(u"a.example"_s, {Ok(kNotFiledPage)});
  site_.Serve(u"b.example"_s, {Ok(kNotFiledPage)});
  const QString list = WriteList(u"l.txt"_s, "a.example\nb.example\n");
  const struct {
    const char* name;
    std::function<void(QProcess&)> setUp;
    QByteArray says;
    qsizetype requests;
  } cases[] = {
      {"a full disk", [](QProcess& p) { p.setStandardOutputFile(u"/dev/full"_s); },
       "corvand-cli: cannot write the results: No space left on device\n", 1},
      {"closed", [](QProcess& p) { p.setChildProcessModifier([] { ::close(STDOUT_FILENO); }); },
       "corvand-cli: cannot write the results: standard output is closed\n", 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Both formats must stop the same way.
    for (const QString& format : {u"tsv"_s, u"lines"_s}) {
      SCOPED_TRACE(format.toStdString());
      // site_ keeps its count across iterations, so the difference since before is this run's.
      const qsizetype before = site_.Requests();
      QProcess process;
      row.setUp(process);
      Start(process, {u"--format"_s, format, list});
      const Finished f = Wait(process);
      EXPECT_FALSE(f.crashed);
      EXPECT_EQ(f.exitCode, 3);
      EXPECT_TRUE(f.err.contains(row.says)) << f.err.toStdString();
      EXPECT_EQ(site_.Requests() - before, row.requests) << "the run stops at the failure";
    }
  }
}

TEST_F(CliTest, UnreadableStandardInputIsExitTwo) {
  const QString folder = dir_.path();
  const struct {
    const char* name;
    std::function<void()> inChild;
    QString says;
  } cases[] = {
      {"closed", [] { ::close(STDIN_FILENO); }, u"cannot read standard input: it is closed"_s},
      {"a folder",
       [folder] {
         // A folder can be opened read-only; dup2 puts it on standard input, and reading from it
         // fails with EISDIR, "Is a directory".
         const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY);
         ::dup2(fd, STDIN_FILENO);
       },
       u"cannot read standard input: Is a directory"_s},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    QProcess process;
    process.setChildProcessModifier(row.inChild);
    // No list argument, so the program reads standard input.
    Start(process, {u"--format"_s, u"tsv"_s});
    const Finished f = Wait(process);
    EXPECT_FALSE(f.crashed);
    EXPECT_EQ(f.exitCode, 2);
    EXPECT_TRUE(QString::fromUtf8(f.err).contains(row.says)) << f.err.toStdString();
    EXPECT_TRUE(f.out.isEmpty());
  }
  // No case reached the site.
  EXPECT_EQ(site_.Requests(), 0);
}

}  // namespace
}  // namespace corvand
