// corvand-cli with its history: the cache by age, --refresh, the change report with its
// confirming lookup, exit status 4, a damaged file, two programs on one file and one killed.
#include "cli_fixture.h"
#include "history/history_store.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace corvand {
namespace {

// A filed page whose number the history keeps. kOtherNumberPage carries a second number, so a run
// that sees it after this one finds a number change.
const QByteArray kFiledPage =
    u"<html><body><b>详细信息</b></td><td><a href=\"/icp/1.html\" "
    u"target=\"_blank\">京ICP备11111111号</a>"
    "</td></body></html>"_s.toUtf8();
const QByteArray kOtherNumberPage =
    u"<html><body><b>详细信息</b></td><td><a href=\"/icp/2.html\" "
    u"target=\"_blank\">京ICP备22222222号</a>"
    "</td></body></html>"_s.toUtf8();
// The details cell holds "-", the not-filed answer.
const QByteArray kNotFiled = u"<html><body><b>详细信息</b></td><td>-</td></body></html>"_s.toUtf8();
// The site's page for a name it cannot read, or a block page: no details section.
const QByteArray kNoDetails = u"<html><body>请输入正确的域名</body></html>"_s.toUtf8();

// Answers with the page as UTF-8 HTML, the one content type these tests serve.
CannedReply Page(const QByteArray& body) {
  return SiteStep::Reply(LoopbackSite::OkReply(body, "text/html; charset=utf-8"));
}

// An empty 404 reply, which the program reports as the failure "HTTP 404" and which leads to exit
// status 1.
CannedReply NotFound() {
  return SiteStep::Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
}

// Each test gets the fixture's own temporary folder and scripted site, so the default history
// starts absent and the request count starts at zero.
class CliHistoryTest : public CliTest {};

// --no-history leaves no file behind. A plain run writes the default file, keyed by domain and by
// the site's base address. --history writes to a path whose folder did not exist before.
TEST_F(CliHistoryTest, TheHistoryIsOnByDefaultInTheDataFolderAndOffOnRequest) {
  site_.Serve(u"a.example"_s, {Page(kFiledPage)});
  const QString list = WriteList(u"l.txt"_s, "a.example\n");

  const Finished off = Run({u"--no-history"_s, list});
  EXPECT_EQ(off.exitCode, 0) << off.err.toStdString();
  EXPECT_FALSE(QFile::exists(DefaultHistory()));

  const Finished on = Run({list});
  EXPECT_EQ(on.exitCode, 0) << on.err.toStdString();
  ASSERT_TRUE(QFile::exists(DefaultHistory())) << "$XDG_DATA_HOME/corvand/history.sqlite";
  // Opened after the program has ended, reading what it wrote.
  const auto store = HistoryStore::Open(DefaultHistory());
  const auto latest = store->Latest(u"a.example"_s, site_.BaseUrl());
  ASSERT_TRUE(latest.has_value()) << "kept under the site's base address";
  EXPECT_EQ(latest->answer, (Answer{AnswerStatus::Filed, u"京ICP备11111111号"_s}));

  const QString elsewhere = dir_.filePath(u"elsewhere/h.sqlite"_s);
  EXPECT_EQ(Run({u"--history"_s, elsewhere, list}).exitCode, 0);
  EXPECT_TRUE(QFile::exists(elsewhere)) << "--history picks the file, its folder made";
}

// Three domains, one of them failing, which gives exit status 1 on every run here. The request
// count goes 3 on the first run, 4 with --max-age 1h, 5 with the line format, 6 with jsonl
// (unchecked) and 9 with --refresh, which asks for all three again.
TEST_F(CliHistoryTest, MaxAgeAnswersFromTheHistoryWithNoRequestAndRefreshAsksAgain) {
  site_.Serve(u"a.example"_s, {Page(kFiledPage)});
  site_.Serve(u"b.example"_s, {Page(kNotFiled)});
  site_.Serve(u"c.example"_s, {NotFound()});
  const QString list = WriteList(u"l.txt"_s, "a.example\nb.example\nc.example\n");
  EXPECT_EQ(Run({u"--format"_s, u"tsv"_s, list}).exitCode, 1) << "c.example fails";
  ASSERT_EQ(site_.Requests(), 3);

  const Finished cached = Run({u"--max-age"_s, u"1h"_s, u"--format"_s, u"tsv"_s, list});
  EXPECT_EQ(site_.Requests(), 4) << "only the failure, which was never kept, is asked again";
  EXPECT_EQ(cached.exitCode, 1);
  // The output ends in a newline, so the split gives three records and an empty fourth part. With
  // the history on, TSV records gain two fields, the cached marker and the UTC answered time. A
  // lookup made now leaves both empty.
  const QStringList records = QString::fromUtf8(cached.out).split(u'\n');
  ASSERT_EQ(records.size(), 4) << cached.out.toStdString();
  const QRegularExpression time(u"\\t\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s);
  EXPECT_TRUE(records[0].startsWith(u"1\ta.example\tfiled\t京ICP备11111111号\t\tcached\t"_s))
      << records[0].toStdString();
  EXPECT_TRUE(time.match(records[0]).hasMatch()) << records[0].toStdString();
  EXPECT_TRUE(records[1].startsWith(u"2\tb.example\tnot-filed\t\t\tcached\t"_s));
  EXPECT_EQ(records[2], u"3\tc.example\tfailed\t\tHTTP 404\t\t"_s) << "looked up: no time";

  const Finished lines = Run({u"--max-age"_s, u"7d"_s, list});
  EXPECT_EQ(site_.Requests(), 5);
  // The default line format puts two blanks between the domain and the number, and follows them
  // with the cached note in parentheses, its answered time after "cached ".
  EXPECT_TRUE(lines.out.startsWith(u"a.example  京ICP备11111111号  (cached 20"_s.toUtf8()))
      << lines.out.toStdString();

  const Finished jsonl = Run({u"--max-age"_s, u"7d"_s, u"--format"_s, u"jsonl"_s, list});
  EXPECT_TRUE(jsonl.out.startsWith("{\"line\":1,\"domain\":\"a.example\",\"status\":\"filed\","))
      << jsonl.out.toStdString();
  EXPECT_TRUE(jsonl.out.split('\n')[0].contains(",\"cached\":true,\"answered\":\"20"));

  const Finished refreshed =
      Run({u"--max-age"_s, u"7d"_s, u"--refresh"_s, u"--format"_s, u"tsv"_s, list});
  EXPECT_EQ(site_.Requests(), 9) << "--refresh asks for every domain";
  EXPECT_FALSE(refreshed.out.contains("cached")) << refreshed.out.toStdString();
}

// The first run finds a filed, while b is unknown to the site and gets a 404, exit 1. The second
// run writes those records as CSV to out, taking a from the history. b is then given a page, and
// --resume reads the file back. Only b, the failed line, is asked again, and a keeps its cached
// marker and time.
TEST_F(CliHistoryTest, ACachedRecordIsReadBackByResume) {
  site_.Serve(u"a.example"_s, {Page(kFiledPage)});
  const QString list = WriteList(u"l.txt"_s, "a.example\nb.example\n");
  ASSERT_EQ(Run({list}).exitCode, 1);
  const QString out = dir_.filePath(u"out.csv"_s);
  ASSERT_EQ(Run({u"--max-age"_s, u"1d"_s, u"--format"_s, u"csv"_s, u"-o"_s, out, list}).exitCode,
            1);
  const qsizetype before = site_.Requests();
  site_.Serve(u"b.example"_s, {Page(kNotFiled)});
  const Finished resumed =
      Run({u"--max-age"_s, u"1d"_s, u"--format"_s, u"csv"_s, u"--resume"_s, out, list});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
  EXPECT_EQ(site_.Requests(), before + 1) << "only the failed line";
  const QList<QByteArray> rows = resumed.out.split('\n');
  // CSV rows end in CRLF, so splitting on LF leaves a "\r" on each. The header carries the two
  // history columns.
  EXPECT_EQ(rows.value(0), "line,domain,status,number,reason,cached,answered\r");
  EXPECT_TRUE(
      rows.value(1).startsWith(u"1,a.example,filed,京ICP备11111111号,,cached,20"_s.toUtf8()))
      << rows.value(1).toStdString();
  EXPECT_EQ(rows.value(2), "2,b.example,not-filed,,,,\r");
}

// One row per kind of change: what the site said on the first run, then on each request of
// the second (the second request is the confirming lookup, when one is made).
TEST_F(CliHistoryTest, EveryKindOfChangeIsReportedAfterTheRunWithItsConfirmingLookup) {
  const struct {
    const char* name;
    QList<CannedReply> replies;
    int secondRunRequests;
    QString changeLine;  // --format changes; empty: no change
    int exitCode;
  } cases[] = {
      {"newly filed",
       {Page(kNotFiled), Page(kFiledPage)},
       1,
       u"d.example\tnot-filed\t京ICP备11111111号"_s,
       4},
      {"number changed",
       {Page(kFiledPage), Page(kOtherNumberPage)},
       1,
       u"d.example\t京ICP备11111111号\t京ICP备22222222号"_s,
       4},
      {"no longer filed, confirmed",
       {Page(kFiledPage), Page(kNotFiled), Page(kNotFiled)},
       2,
       u"d.example\t京ICP备11111111号\tnot-filed"_s,
       4},
      {"gone for one request only: no change",
       {Page(kFiledPage), Page(kNotFiled), Page(kFiledPage)},
       2,
       {},
       0},
      // A failure is no change: it stays a failure, in the exit status and on standard error.
      {"the confirming lookup fails: no change",
       {Page(kFiledPage), Page(kNotFiled), NotFound()},
       2,
       {},
       1},
      {"answered before, failed now: no change", {Page(kFiledPage), NotFound()}, 1, {}, 1},
      {"unchanged", {Page(kFiledPage)}, 1, {}, 0},
      // A page without details says nothing about the filing, either way.
      {"filed, then a page without details: no change, nothing asked again",
       {Page(kFiledPage), Page(kNoDetails)},
       1,
       {},
       0},
      {"a page without details, then filed: a first answer",
       {Page(kNoDetails), Page(kFiledPage)},
       1,
       {},
       0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    QTemporaryDir home;
    const QString history = home.filePath(u"h.sqlite"_s);
    const QString domain = u"d.example"_s;
    ScriptedSite site;
    site.Serve(domain, row.replies);
    const QString list = WriteList(u"d.txt"_s, "d.example\n");
    // --base-url is given here, so Start does not add the fixture site's address, whose scripts
    // these rows do not use.
    const QStringList common{u"--history"_s, history, u"--base-url"_s, site.BaseUrl(), list};
    const Finished first = Run(QStringList{u"--changes"_s} + common);
    EXPECT_EQ(first.exitCode, 0) << "a first answer is no change: " << first.err.toStdString();
    EXPECT_TRUE(first.err.contains("changes since the previous answers: none"));

    const Finished second = Run(QStringList{u"--format"_s, u"changes"_s} + common);
    // The first run's one request plus the second run's one or two.
    EXPECT_EQ(site.Tries(domain), 1 + row.secondRunRequests);
    EXPECT_EQ(second.exitCode, row.exitCode) << second.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(second.out),
              row.changeLine.isEmpty() ? QString() : row.changeLine + u'\n');
  }
}

// The first run stores a as filed and b as not filed. In the second, a says not filed twice, so
// the change is confirmed. Standard output holds only the TSV records, the report goes to standard
// error, and the run ends with 4.
TEST_F(CliHistoryTest, TheReportGoesToStandardErrorBesideAnyFormat) {
  site_.Serve(u"a.example"_s, {Page(kFiledPage), Page(kNotFiled), Page(kNotFiled)});
  site_.Serve(u"b.example"_s, {Page(kNotFiled)});
  const QString list = WriteList(u"l.txt"_s, "a.example\nb.example\n");
  ASSERT_EQ(Run({list}).exitCode, 0);
  const Finished f = Run({u"--changes"_s, u"--format"_s, u"tsv"_s, list});
  EXPECT_EQ(f.exitCode, 4) << f.err.toStdString();
  EXPECT_EQ(f.out, "1\ta.example\tnot-filed\t\t\n2\tb.example\tnot-filed\t\t\n");
  EXPECT_TRUE(
      f.err.contains(u"corvand-cli: changes since the previous answers: 1\n"
                     "corvand-cli: no-longer-filed: a.example: 京ICP备11111111号 -> "
                     "not-filed (confirmed)\n"_s.toUtf8()))
      << f.err.toStdString();
  // Without the report, the history is kept all the same and the status is as it was.
  site_.Serve(u"a.example"_s, {Page(kFiledPage)});
  const Finished plain = Run({list});
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_FALSE(plain.err.contains("changes"));
}

// A failed lookup says nothing new about the filing: it is reported as the failure it is, and
// the change report leaves it out.
TEST_F(CliHistoryTest, AFailureIsNoChangeAndStaysAFailure) {
  site_.Serve(u"a.example"_s, {Page(kFiledPage), NotFound()});
  site_.Serve(u"b.example"_s, {Page(kNotFiled), Page(kFiledPage)});
  const QString list = WriteList(u"l.txt"_s, "a.example\nb.example\n");
  ASSERT_EQ(Run({list}).exitCode, 0);
  const Finished f = Run({u"--changes"_s, list});
  EXPECT_EQ(f.exitCode, 1) << "a lookup failed: " << f.err.toStdString();
  EXPECT_EQ(f.out, u"b.example  京ICP备11111111号\n"_s.toUtf8());
  EXPECT_TRUE(f.err.contains(u"corvand-cli: a.example: HTTP 404\n"_s.toUtf8()))
      << f.err.toStdString();
  EXPECT_TRUE(
      f.err.contains(u"corvand-cli: changes since the previous answers: 1\n"
                     "corvand-cli: newly-filed: b.example: not-filed -> "
                     "京ICP备11111111号\n"_s.toUtf8()))
      << f.err.toStdString();
  EXPECT_FALSE(f.err.contains("failed-now")) << f.err.toStdString();
  EXPECT_TRUE(f.err.contains("1 failed")) << "counted as a failure in the summary";
}

// A scheduled run with --quiet mails what it prints: nothing when nothing changed.
TEST_F(CliHistoryTest, QuietSaysNothingWhenNothingChangedAndEveryChangeWhenOneDid) {
  site_.Serve(u"a.example"_s, {Page(kFiledPage)});
  const QString list = WriteList(u"l.txt"_s, "a.example\n");
  ASSERT_EQ(Run({list}).exitCode, 0);
  const struct {
    const char* name;
    QStringList args;
    QByteArray page;
    QByteArray err;  // all of standard error; empty: checked by `contains` instead
    QByteArray contains;
    int exitCode;
  } cases[] = {
      {"quiet, nothing changed: nothing said",
       {u"--quiet"_s, u"--changes"_s},
       kFiledPage,
       {},
       {},
       0},
      {"not quiet, nothing changed: said so",
       {u"--changes"_s},
       kFiledPage,
       {},
       "corvand-cli: changes since the previous answers: none\n",
       0},
      {"quiet, a change",
       {u"--quiet"_s, u"--changes"_s},
       kOtherNumberPage,
       u"corvand-cli: changes since the previous answers: 1\n"
       "corvand-cli: number-changed: a.example: 京ICP备11111111号 -> 京ICP备22222222号\n"_s
           .toUtf8(),
       {},
       4},
      {"quiet, --format changes, nothing changed",
       {u"--quiet"_s, u"--format"_s, u"changes"_s},
       kOtherNumberPage,
       {},
       {},
       0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    site_.Serve(u"a.example"_s, {Page(row.page)});
    const Finished f = Run(row.args + QStringList{list});
    EXPECT_EQ(f.exitCode, row.exitCode) << f.err.toStdString();
    if (row.contains.isEmpty()) {
      EXPECT_EQ(f.err, row.err);
    } else {
      EXPECT_TRUE(f.err.contains(row.contains)) << f.err.toStdString();
    }
  }
}

// Each bad combination is refused before any request, with exit 2 and the quoted message on
// standard error. "99999d" passes the unit check but is over the ten-year limit.
TEST_F(CliHistoryTest, BadHistoryOptionsAreUsageErrors) {
  const QString list = WriteList(u"l.txt"_s, "a.example\n");
  const struct {
    QStringList args;
    const char* says;
  } cases[] = {
      {{u"--max-age"_s, u"7"_s}, "--max-age: \"7\" is no length of time: the unit is missing"},
      {{u"--max-age=-1d"_s}, "--max-age: \"-1d\" is no length of time"},
      {{u"--max-age"_s, u"99999d"_s}, "longer than ten years"},
      {{u"--no-history"_s, u"--changes"_s}, "--changes needs the history"},
      {{u"--no-history"_s, u"--max-age"_s, u"1h"_s}, "--max-age needs the history"},
      {{u"--no-history"_s, u"--format"_s, u"changes"_s}, "--format changes needs the history"},
      {{u"--no-history"_s, u"--history"_s, u"h.sqlite"_s},
       "--history and --no-history exclude each other"},
      {{u"--history"_s, u""_s}, "--history takes the name of the history file"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.says);
    const Finished f = Run(row.args + QStringList{list});
    EXPECT_EQ(f.exitCode, 2);
    EXPECT_TRUE(f.err.contains(row.says)) << f.err.toStdString();
    EXPECT_EQ(site_.Requests(), 0);
  }
}

// 8192 bytes of 'x' sit where the history should be. The run warns once and looks up both domains.
// It ends with 0 even though --max-age and --changes were given, and it leaves every byte of the
// file in place.
TEST_F(CliHistoryTest, ADamagedHistoryWarnsOnceAndTheRunGoesOn) {
  site_.Serve(u"a.example"_s, {Page(kFiledPage)});
  site_.Serve(u"b.example"_s, {Page(kFiledPage)});
  const QString history = dir_.filePath(u"h.sqlite"_s);
  QFile damaged(history);
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write(QByteArray(8192, 'x'));
  damaged.close();
  const Finished f = Run({u"--history"_s, history, u"--max-age"_s, u"1d"_s, u"--changes"_s,
                          WriteList(u"l.txt"_s, "a.example\nb.example\n")});
  EXPECT_EQ(f.exitCode, 0) << f.err.toStdString();
  EXPECT_EQ(f.out.count('\n'), 2) << "both looked up";
  EXPECT_EQ(f.err.count("warning"), 1) << f.err.toStdString();
  // Not an SQLite file at all: not taken for a damaged history to be moved away.
  EXPECT_TRUE(f.err.contains("is not a Corvand history file; it is left as it is"))
      << f.err.toStdString();
  QFile after(history);
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), QByteArray(8192, 'x')) << "left as it was";
}

// An empty file named with --history is filled as a new history, and made the user's alone.
TEST_F(CliHistoryTest, AnEmptyFileGivenAsTheHistoryBecomesTheUsersAlone) {
  site_.Serve(u"a.example"_s, {Page(kFiledPage)});
  const QString history = dir_.filePath(u"empty.sqlite"_s);
  QFile empty(history);
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  ASSERT_TRUE(QFile::setPermissions(history, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadGroup | QFileDevice::ReadOther));
  const Finished f = Run({u"--history"_s, history, WriteList(u"l.txt"_s, "a.example\n")});
  EXPECT_EQ(f.exitCode, 0) << f.err.toStdString();
  EXPECT_FALSE(f.err.contains("warning")) << f.err.toStdString();
  EXPECT_EQ(QFileInfo(history).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadUser | QFileDevice::WriteUser);
  EXPECT_TRUE(HistoryStore::Open(history)->Latest(u"a.example"_s, site_.BaseUrl()).has_value());
}

// Two programs with four workers each write the same 40 answers to one file at once. Neither may
// fail or warn, and a third run with --max-age 1h must find every domain in the file and make no
// request.
TEST_F(CliHistoryTest, TwoProgramsShareOneHistory) {
  QByteArray list;
  for (int i = 0; i < 40; ++i) {
    const QString domain = u"d%1.example"_s.arg(i);
    site_.Serve(domain, {Page(i % 2 ? kFiledPage : kNotFiled)});
    list += domain.toUtf8() + '\n';
  }
  const QString path = WriteList(u"l.txt"_s, list);
  const QString history = dir_.filePath(u"shared.sqlite"_s);
  QProcess one;
  QProcess two;
  Start(one, {u"--history"_s, history, u"--workers"_s, u"4"_s, path});
  Start(two, {u"--history"_s, history, u"--workers"_s, u"4"_s, path});
  const Finished a = Wait(one);
  const Finished b = Wait(two);
  EXPECT_EQ(a.exitCode, 0) << a.err.toStdString();
  EXPECT_EQ(b.exitCode, 0) << b.err.toStdString();
  EXPECT_FALSE(a.err.contains("warning") || b.err.contains("warning"))
      << a.err.toStdString() << b.err.toStdString();

  const qsizetype before = site_.Requests();
  const Finished cached = Run({u"--history"_s, history, u"--max-age"_s, u"1h"_s, path});
  EXPECT_EQ(cached.exitCode, 0);
  EXPECT_EQ(site_.Requests(), before) << "every answer of both is in the file";
}

// Six domains: three are answered and three are held open. The test reads standard output until
// three records have come, then polls the history from outside until k2 is there, and only then
// kills the program.
TEST_F(CliHistoryTest, AProgramKilledMidRunLeavesAHistoryThatOpens) {
  QByteArray list;
  for (int i = 0; i < 6; ++i) {
    const QString domain = u"k%1.example"_s.arg(i);
    // The first three answer at once; the rest keep the program waiting until it is killed.
    site_.Serve(domain, {i < 3 ? Page(kFiledPage) : CannedReply{SiteStep::HoldOpen()}});
    list += domain.toUtf8() + '\n';
  }
  const QString path = WriteList(u"l.txt"_s, list);
  const QString history = dir_.filePath(u"killed.sqlite"_s);
  QProcess process;
  Start(process, {u"--history"_s, history, u"--format"_s, u"tsv"_s, path});
  // Killed once the three answers are written out, with the fourth lookup under way.
  QByteArray out;
  ASSERT_TRUE(test::WaitUntil([&] {
    process.waitForReadyRead(50);
    out += process.readAllStandardOutput();
    return out.count('\n') >= 3;
  })) << out.toStdString();
  // Answers are committed in batches, at the latest when a batch is 100 ms old: a kill -9
  // loses at most the batch under way, so the kill waits for that one to be committed.
  ASSERT_TRUE(test::WaitUntil([&] {
    const auto reader = HistoryStore::Open(history);
    return reader->Latest(u"k2.example"_s, site_.BaseUrl()).has_value();
  }));
  process.kill();  // SIGKILL: nothing is closed
  process.waitForFinished(kGuardMs);

  // Reopened with a warning hook, whose text is shown if the store is off. The three answers must
  // remain, and k3, held and never answered, must be absent.
  std::optional<QString> warning;
  HistoryOptions options;
  options.warn = [&warning](const HistoryWarning& w) { warning = w.text; };
  const auto store = HistoryStore::Open(history, options);
  EXPECT_TRUE(store->IsOn()) << warning.value_or(QString()).toStdString();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(store->Latest(u"k%1.example"_s.arg(i), site_.BaseUrl()).has_value()) << i;
  }
  EXPECT_FALSE(store->Latest(u"k3.example"_s, site_.BaseUrl()).has_value());
}

// The history commits its answers in batches; a run stopped by SIGTERM, or by a second Ctrl+C
// that leaves without waiting for the lookup under way, still keeps every answer it reported,
// the last batch's too. The signal comes as soon as the answers are written out, before that
// batch's time is up.
TEST_F(CliHistoryTest, AStopSignalKeepsEveryAnswerReported) {
  // The exit codes follow the shell convention of 128 plus the signal number: 143 for SIGTERM (15)
  // and 130 for SIGINT (2).
  const struct {
    const char* name;
    QList<int> sent;
    int exitCode;
  } cases[] = {
      {"SIGTERM: the lookup under way ends by its timeout", {SIGTERM}, 143},
      {"Ctrl+C twice: the lookup under way is abandoned", {SIGINT, SIGINT}, 130},
  };
  // Thirty answered domains, then one held open and never answered. The names carry the row
  // number, so the two rows share no domain on the fixture's site.
  constexpr int kAnswered = 30;
  int n = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    ++n;
    QByteArray list;
    for (int i = 0; i < kAnswered; ++i) {
      const QString domain = u"s%1-%2.example"_s.arg(n).arg(i);
      site_.Serve(domain, {Page(i % 2 ? kFiledPage : kNotFiled)});
      list += domain.toUtf8() + '\n';
    }
    const QString held = u"held%1.example"_s.arg(n);
    site_.Serve(held, {CannedReply{SiteStep::HoldOpen()}});
    list += held.toUtf8() + '\n';
    const QString history = dir_.filePath(u"stopped%1.sqlite"_s.arg(n));
    QProcess process;
    // --timeout-ms 1500 bounds the held lookup, which is how the SIGTERM row's lookup under way
    // comes to an end.
    Start(process, {u"--history"_s, history, u"--format"_s, u"tsv"_s, u"--timeout-ms"_s, u"1500"_s,
                    WriteList(u"s%1.txt"_s.arg(n), list)});
    QByteArray out;
    ASSERT_TRUE(test::WaitUntil([&] {
      // Polled 5 ms at a time until every answered record is out.
      process.waitForReadyRead(5);
      out += process.readAllStandardOutput();
      return out.count('\n') >= kAnswered;
    })) << out.toStdString();
    // The held lookup must be under way when the stop comes: with none under way, the first
    // Ctrl+C alone ends the run.
    ASSERT_TRUE(test::WaitUntil([&] { return site_.Tries(held) > 0; }));
    // The signals go straight to the child's process id through ::kill, one by one.
    const auto pid = static_cast<pid_t>(process.processId());
    QByteArray err;
    for (qsizetype i = 0; i < row.sent.size(); ++i) {
      ::kill(pid, row.sent[i]);
      // After the last signal there is nothing more to wait for here.
      if (i + 1 == row.sent.size()) break;
      // The first must have been taken before the next comes, or the next would be a first.
      ASSERT_TRUE(test::WaitUntil([&] {
        process.waitForReadyRead(1);
        err += process.readAllStandardError();
        // "stopping:" on standard error shows that the first signal was taken.
        return err.contains("stopping:");
      }));
    }
    const Finished f = Wait(process);
    // The program must end by its own exit, with the status it gives for the signal, and not be
    // killed by the signal.
    EXPECT_FALSE(f.crashed);
    EXPECT_EQ(f.exitCode, row.exitCode) << (err + f.err).toStdString();

    std::optional<QString> warning;
    HistoryOptions options;
    options.warn = [&warning](const HistoryWarning& w) { warning = w.text; };
    const auto store = HistoryStore::Open(history, options);
    // The store must open without a warning, and every one of the thirty answers reported before
    // the signal must be in it, the last batch included, though its time was not yet up.
    ASSERT_TRUE(store->IsOn()) << warning.value_or(QString()).toStdString();
    for (int i = 0; i < kAnswered; ++i) {
      EXPECT_TRUE(store->Latest(u"s%1-%2.example"_s.arg(n).arg(i), site_.BaseUrl()).has_value())
          << i;
    }
  }
}

}  // namespace
}  // namespace corvand
