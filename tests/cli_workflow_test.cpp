// The command line's failure workflow in process: --normalize, --resume against an earlier
// output, and what standard error says about failed lookups.
#include "cli_run.h"
#include "line_plan.h"
#include "normalize.h"
#include "resume.h"
#include "support/line_records.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <mutex>

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;
using Status = LookupOutcome::Status;
using Kind = NormalizedLine::Kind;

TEST(Normalize, LinesToDomains) {
  const struct {
    const char* name;
    QString line;
    Kind kind;
    QString domain;
  } cases[] = {
      {"a plain domain", u"a.example"_s, Kind::Domain, u"a.example"_s},
      {"blanks around", u" \t a.example  "_s, Kind::Domain, u"a.example"_s},
      {"an ideographic blank, as Chinese input leaves it", u"\u3000a.example\u3000"_s, Kind::Domain,
       u"a.example"_s},
      {"upper case", u"A.Example"_s, Kind::Domain, u"a.example"_s},
      {"a URL", u"https://a.example/x"_s, Kind::Domain, u"a.example"_s},
      {"a URL with port, user, query and fragment", u"HTTP://user:pw@A.example:8080/p?q=1#f"_s,
       Kind::Domain, u"a.example"_s},
      {"a path without a scheme", u"a.example/x/y"_s, Kind::Domain, u"a.example"_s},
      {"a port without a scheme: no part of a domain", u"a.example:8080"_s, Kind::Domain,
       u"a.example"_s},
      {"a query right after the host", u"a.example?x"_s, Kind::Domain, u"a.example"_s},
      {"a fragment right after the host", u"a.example#top"_s, Kind::Domain, u"a.example"_s},
      {"a fragment before a path", u"https://a.example#/x/y"_s, Kind::Domain, u"a.example"_s},
      {"another address in the query is not the host",
       u"https://a.example/login?next=https://b.example/x"_s, Kind::Domain, u"a.example"_s},
      {"another address in the query, without a scheme", u"a.example/share?u=http://b.example"_s,
       Kind::Domain, u"a.example"_s},
      {"another address in the fragment", u"a.example#https://b.example"_s, Kind::Domain,
       u"a.example"_s},
      {"an IPv6 literal", u"[2001:DB8::1]"_s, Kind::Domain, u"[2001:db8::1]"_s},
      {"an IPv6 literal with a scheme and a port", u"http://[2001:db8::1]:8080/x"_s, Kind::Domain,
       u"[2001:db8::1]"_s},
      {"an IPv6 literal with user info", u"ftp://u:p@[::1]/"_s, Kind::Domain, u"[::1]"_s},
      {"an IPv6 literal never closed", u"http://[2001:db8::1/x"_s, Kind::NoDomain, {}},
      {"a Chinese domain", u"http://例子.中国/"_s, Kind::Domain, u"例子.中国"_s},
      {"empty", QString(), Kind::Blank, {}},
      {"blanks only", u" \t "_s, Kind::Blank, {}},
      {"a comment", u"# later"_s, Kind::Comment, {}},
      {"an indented comment", u"   #a.example"_s, Kind::Comment, {}},
      {"a scheme alone", u"https://"_s, Kind::NoDomain, {}},
      {"a port alone", u":80"_s, Kind::NoDomain, {}},
      {"a path alone", u"/x"_s, Kind::NoDomain, {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const NormalizedLine n = NormalizeLine(row.line);
    EXPECT_EQ(n.kind, row.kind);
    EXPECT_EQ(n.domain, row.domain);
  }
}

// Six list lines meet five records. Earlier answers are kept only for the Filed, NotFiled and
// NoDetails records. The Failed record, the Skipped record and the line missing from the cut-short
// output each leave an empty slot, so those lines are looked up again.
TEST(Resume, OnlyAnswersAreKeptAndAPartialOutputIsFine) {
  const QStringList domains{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s};
  RecordsRead read;
  read.records = {
      Record(1, u"a"_s, Status::Filed, u"N-1"_s),
      Record(2, u"b"_s, Status::NotFiled),
      Record(3, u"c"_s, Status::NoDetails),
      Record(4, u"d"_s, Status::Failed, {}, u"HTTP 404"_s),
      Record(5, u"e"_s, Status::Skipped, {}, u"not looked up: the run was stopped"_s),
      // Line 6 has no record: the earlier run was cut short.
  };
  // byLine is indexed from zero, while records number lines from one: record 1 lands in byLine[0].
  const EarlierAnswers answers = MatchEarlierRecords(read, u"old.tsv"_s, domains);
  ASSERT_TRUE(answers.ok) << answers.error.toStdString();
  // The size follows the list's six lines, not the five records read, so a line with no record
  // still has a slot.
  ASSERT_EQ(answers.byLine.size(), 6);
  EXPECT_EQ(answers.byLine[0]->number, u"N-1"_s);
  EXPECT_EQ(answers.byLine[1]->status, Status::NotFiled);
  EXPECT_EQ(answers.byLine[2]->status, Status::NoDetails);
  for (int i : {3, 4, 5}) EXPECT_FALSE(answers.byLine[i]) << "line " << i + 1;
}

TEST(Resume, AnOutputOfAnotherListIsRefusedAtItsFirstMismatch) {
  const QStringList domains{u"a.example"_s, u"b.example"_s, u"c.example"_s};
  const struct {
    const char* name;
    QList<LineRecord> records;
    QStringList mentions;
  } cases[] = {
      {"another domain on a line",
       {Record(1, u"a.example"_s, Status::Filed), Record(2, u"x.example"_s, Status::Failed),
        Record(3, u"y.example"_s, Status::Filed)},
       {u"line 2 is \"b.example\" in the list but \"x.example\" in \"old.tsv\""_s}},
      {"a line past the list's end",
       {Record(1, u"a.example"_s, Status::Filed), Record(4, u"d.example"_s, Status::Filed)},
       {u"record for line 4"_s, u"the list has 3 lines"_s}},
      {"two records for a line",
       {Record(1, u"a.example"_s, Status::Filed), Record(1, u"a.example"_s, Status::Failed)},
       {u"two records for line 1"_s}},
      {"the domain differs in case only",
       {Record(1, u"A.example"_s, Status::Filed)},
       {u"line 1 is \"a.example\" in the list but \"A.example\""_s}},
  };
  // The case-only row shows the domain comparison is exact: "A.example" in a record does not match
  // "a.example" in the list.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    RecordsRead read;
    read.records = row.records;
    const EarlierAnswers answers = MatchEarlierRecords(read, u"old.tsv"_s, domains);
    EXPECT_FALSE(answers.ok);
    for (const QString& text : row.mentions) {
      EXPECT_TRUE(answers.error.contains(text)) << answers.error.toStdString();
    }
  }

  // A RecordsRead that carries a parse error instead of records. The error is passed through with
  // the quoted file name and the 1-based file line put in front of it, in exactly the wording
  // checked below.
  RecordsRead unreadable;
  unreadable.errorLine = 7;
  unreadable.error = u"unknown status \"done\""_s;
  const EarlierAnswers answers = MatchEarlierRecords(unreadable, u"old.tsv"_s, domains);
  EXPECT_FALSE(answers.ok);
  EXPECT_EQ(answers.error,
            u"\"old.tsv\": line 7 of the file is no record: unknown status \"done\""_s);
}

// A refusal quotes the file's text as the records escape it, and only a short prefix of it:
// a file can hold escape sequences and fields of any length.
TEST(Resume, ARefusalQuotesTheFileEscapedAndCutShort) {
  // A domain field holding three control characters, then a million 'y's. The file name also holds
  // an escape byte, so both quoted texts get the same treatment.
  const QString hostile = u"x\x1b]0;owned\x07\u009b"_s + QString(1'000'000, u'y');
  RecordsRead read;
  read.records = {Record(1, hostile, Status::Filed)};
  const EarlierAnswers answers = MatchEarlierRecords(read, u"old\x1b.tsv"_s, {u"a.example"_s});
  ASSERT_FALSE(answers.ok);
  EXPECT_TRUE(answers.error.startsWith(
      u"\"old\\x1b.tsv\" does not match the list: line 1 is \"a.example\" in the list but "
      "\"x\\x1b]0;owned\\x07\\u009byyy"_s))
      << answers.error.toStdString();
  // A field a million characters long still gives an error under 300 characters, so the quote is
  // truncated after a short prefix.
  EXPECT_LT(answers.error.size(), 300);
  // No character of the error may be a C0 control (below 0x20), DEL (0x7F) or a C1 control (0x80
  // to 0x9F).
  for (const QChar c : answers.error) {
    EXPECT_FALSE(c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F));
  }

  // Raw bytes whose status field is a million 's' bytes followed by an escape sequence. The parse
  // fails, and its error stays under 200 characters, so the unknown status is never quoted whole.
  const RecordsRead badStatus =
      ReadRecords("1\ta\t" + QByteArray(1'000'000, 's') + "\x1b[2J\t\t\n");
  ASSERT_FALSE(badStatus.ok());
  EXPECT_LT(badStatus.error.size(), 200) << badStatus.error.toStdString();
}

// Whatever the file, reading it stays within the bound: a file of zeros is refused at its first
// byte, and nothing past the bound is kept.
TEST(Resume, AFileIsReadWithinItsBound) {
  // The temporary directory and the file in it are removed when dir goes out of scope at the end
  // of the test.
  QTemporaryDir dir;
  const QString big = dir.filePath(u"big.tsv"_s);
  {
    // The inner scope destroys the QFile, which closes and flushes it before ReadEarlierAnswers
    // opens the same path.
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Each record is 13 bytes, so 200,000 of them make 2,600,000 bytes. That is over the bound of
    // 1 << 20 = 1,048,576 bytes passed below, which the error calls 1 MiB.
    const QByteArray record = "1\ta\tfiled\tN\t\n";
    for (int i = 0; i < 200'000; ++i) file.write(record);
  }
  const EarlierAnswers tooBig = ReadEarlierAnswers(big, {u"a"_s}, 1 << 20);
  EXPECT_FALSE(tooBig.ok);
  EXPECT_TRUE(tooBig.error.contains(u"larger than 1 MiB"_s)) << tooBig.error.toStdString();

  const EarlierAnswers zeros = ReadEarlierAnswers(u"/dev/zero"_s, {u"a"_s});
  EXPECT_FALSE(zeros.ok);
  EXPECT_EQ(zeros.error,
            u"\"/dev/zero\": line 1 holds a NUL byte, which no earlier output holds"_s);
}

// A run in this process whose fetch answers from a table and counts what it was asked.
class WorkflowRun : public ::testing::Test {
 protected:
  // Holds the exit code and the bytes one run wrote to standard output and standard error.
  struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
  };

  // Run plans the lines and wires a fetch that answers from Page and records each domain
  // requested. It sends both output streams into a Result, then runs CliRun to its exit code.
  Result Run(OutputFormat format, const QStringList& lines, const PlanRequest& planRequest,
             bool quiet = false) {
    const PlannedRun planned = PlanRun(lines, planRequest);
    // This is EXPECT, not ASSERT: a failed plan is reported, but the run still goes ahead with
    // planned.plan.
    EXPECT_TRUE(planned.ok) << planned.error.toStdString();
    LookupSettings settings;
    // Dereferencing the optional assumes this base URL parses.
    settings.site.endpoint = *ParseLookupBaseUrl(u"http://127.0.0.1:8964/search/"_s);
    settings.fetch = [this](const LookupRequest& request, const FetchLimits&) {
      // section with start 2 keeps every '/'-separated field from the third on. For a target such
      // as "/search/b.example", the fields are "", "search" and "b.example", so the result is
      // "b.example".
      const QString domain = QString::fromLatin1(request.target).section(u'/', 2);
      // fetched_ is appended under mutex_, the same lock that Fetched() takes to read it.
      const std::lock_guard lock(mutex_);
      fetched_.append(domain);
      return Page(domain);
    };
    Result result;
    CliOutput output;
    // Appends every chunk to result.out and returns std::nullopt. Both sinks capture result by
    // reference, and result outlives run inside this function.
    output.out = [&result](const QByteArray& b) -> std::optional<QString> {
      result.out += b;
      return std::nullopt;
    };
    output.err = [&result](const QByteArray& b) { result.err += b; };
    output.quiet = quiet;
    // settings is moved into the run, so it must not be used after this line.
    CliRun run(format, planned.plan, 2, std::move(settings), output);
    result.exitCode = run.Exec();
    return result;
  }

  // Domains beginning with "filed" are filed, "down" are refused a connection, "busy" get an
  // HTTP 503, the rest are not filed.
  static FetchedPage Page(const QString& domain) {
    FetchedPage page;
    // Order matters: a name beginning "down" fails with Refused and no HTTP status, before the
    // "busy" check. Neither failure sets ok.
    if (domain.startsWith(u"down"_s)) {
      page.failureReason = u"connection refused"_s;
      page.failureKind = FetchFailureKind::Refused;
      return page;
    }
    if (domain.startsWith(u"busy"_s)) {
      page.httpStatus = 503;
      page.failureReason = u"HTTP 503"_s;
      page.failureKind = FetchFailureKind::HttpStatus;
      return page;
    }
    // A "filed" domain gets a body whose link text N-1 is the number the tests expect in the
    // output. Every other domain gets the same bold label with no link after it, and the tests
    // expect that to read as not-filed.
    page.ok = true;
    page.httpStatus = 200;
    page.contentType = "text/html; charset=utf-8";
    page.body =
        domain.startsWith(u"filed"_s)
            ? u"<b>详细信息</b></td><td><a href=\"/x/1.html\" target=\"_blank\">N-1</a></td>"_s
                  .toUtf8()
            : u"<b>详细信息</b></td>"_s.toUtf8();
    return page;
  }

  // Returns the path even if opening failed; the failure shows up only as a failed expectation.
  // The QFile closes when the function returns.
  QString WriteFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // Returns a sorted copy taken under the lock, so the tests compare which domains were requested,
  // repeats included, regardless of the order of the calls.
  QStringList Fetched() {
    const std::lock_guard lock(mutex_);
    QStringList sorted = fetched_;
    sorted.sort();
    return sorted;
  }

  // Guards fetched_ between the fetch callback and Fetched().
  std::mutex mutex_;
  QStringList fetched_;
  // Holds the files WriteFile makes, for the life of one test.
  QTemporaryDir dir_;
};

TEST_F(WorkflowRun, NormalizeGivesEveryLineItsRecordAndLooksEachDomainUpOnce) {
  const QStringList lines{
      u"  filed.example "_s,    u""_s,
      u"# checked last week"_s, u"https://Filed.Example/about"_s,
      u"b.example:8080"_s,      u"https://"_s,
      u"filed.example"_s,       u"   "_s,
  };
  const Result r = Run(OutputFormat::Tsv, lines, {.normalize = true, .resumePath = {}});
  EXPECT_EQ(r.out, QByteArray("1\tfiled.example\tfiled\tN-1\t\n"
                              "2\t\tskipped\t\tblank line\n"
                              "3\t# checked last week\tskipped\t\tcomment\n"
                              "4\tfiled.example\tskipped\t\tsame domain as line 1\n"
                              "5\tb.example\tnot-filed\t\t\n"
                              "6\thttps://\tfailed\t\tno domain on the line\n"
                              "7\tfiled.example\tskipped\t\tsame domain as line 1\n"
                              "8\t   \tskipped\t\tblank line\n"));
  EXPECT_EQ(Fetched(), (QStringList{u"b.example"_s, u"filed.example"_s}));
  // The summary counts five lines set aside: two blank lines, one comment and two duplicates. The
  // one line with no domain makes the exit code kExitLookupFailed.
  EXPECT_EQ(r.exitCode, kExitLookupFailed) << "a line with no domain has no answer";
  EXPECT_TRUE(
      r.err.endsWith(": 1 filed, 1 not filed, 0 no details, 1 failed, 5 set aside by "
                     "--normalize\n"))
      << r.err.toStdString();

  fetched_.clear();
  // "B.example" and "b.example" are the same domain once lowered, so there is one fetch. Nothing
  // failed, so the exit code is kExitOk.
  const Result clean = Run(OutputFormat::Tsv, {u"# x"_s, u"B.example"_s, u""_s, u"b.example"_s},
                           {.normalize = true, .resumePath = {}});
  EXPECT_EQ(clean.exitCode, kExitOk) << "lines set aside are no failure";
  EXPECT_EQ(Fetched(), QStringList{u"b.example"_s});
}

TEST_F(WorkflowRun, ResumeLooksUpOnlyFailedSkippedAndMissingLines) {
  const QStringList lines{u"filed-a"_s, u"b"_s, u"down-c"_s, u"filed-d"_s, u"e"_s, u"f"_s};
  const QString earlier = WriteFile(u"old.tsv"_s,
                                    "1\tfiled-a\tfiled\tOLD-1\t\n"
                                    "2\tb\tno-details\t\t\n"
                                    "3\tdown-c\tfailed\t\tconnection refused\n"
                                    "4\tfiled-d\tskipped\t\tnot looked up: the run was stopped\n"
                                    "5\te\tnot-");  // cut off as the earlier run was killed
  const Result r = Run(OutputFormat::Jsonl, lines, {.resumePath = earlier});
  EXPECT_EQ(Fetched(), (QStringList{u"down-c"_s, u"e"_s, u"f"_s, u"filed-d"_s}));
  EXPECT_EQ(r.out, QByteArray("{\"line\":1,\"domain\":\"filed-a\",\"status\":\"filed\",\"number\":"
                              "\"OLD-1\"}\n"
                              "{\"line\":2,\"domain\":\"b\",\"status\":\"no-details\"}\n"
                              "{\"line\":3,\"domain\":\"down-c\",\"status\":\"failed\",\"reason\":"
                              "\"connection refused\"}\n"
                              "{\"line\":4,\"domain\":\"filed-d\",\"status\":\"filed\",\"number\":"
                              "\"N-1\"}\n"
                              "{\"line\":5,\"domain\":\"e\",\"status\":\"not-filed\"}\n"
                              "{\"line\":6,\"domain\":\"f\",\"status\":\"not-filed\"}\n"));
  EXPECT_EQ(r.exitCode, kExitLookupFailed);
  EXPECT_TRUE(
      r.err.endsWith(": 2 filed, 2 not filed, 1 no details, 1 failed; 2 answers copied from "
                     "--resume\n"))
      << r.err.toStdString();

  // Everything answered already: nothing is looked up, and the lines output shows the answers.
  fetched_.clear();
  // The earlier file is CSV with a header row and CRLF endings, while this run prints lines. A
  // resume file need not share the run's format.
  const QString done = WriteFile(u"done.csv"_s,
                                 "line,domain,status,number,reason\r\n"
                                 "1,filed-a,filed,OLD-1,\r\n"
                                 "2,b,not-filed,,\r\n"
                                 "3,e,no-details,,\r\n");
  const Result all = Run(OutputFormat::Lines, {u"filed-a"_s, u"b"_s, u"e"_s}, {.resumePath = done});
  EXPECT_EQ(all.exitCode, kExitOk);
  EXPECT_TRUE(Fetched().isEmpty());
  // The expected lines output has no entry for e, whose copied answer is no-details.
  EXPECT_EQ(QString::fromUtf8(all.out), u"filed-a  OLD-1\nb  未备案\n"_s);
}

// A line longer than a lookup reads is recorded as what was looked up, and an earlier output
// is checked against the same: the run resumes from its own output.
TEST_F(WorkflowRun, ALongLineResumesFromItsOwnOutput) {
  // The line is 5006 characters: "filed-" plus 5000 x's. Page answers it as filed.
  const QString longLine = u"filed-"_s + QString(5000, u'x');
  for (const OutputFormat format : {OutputFormat::Tsv, OutputFormat::Csv, OutputFormat::Jsonl}) {
    fetched_.clear();
    // The first run looks up both lines, and its output becomes the resume file of the second.
    const Result first = Run(format, {longLine, u"b"_s}, {});
    ASSERT_EQ(first.exitCode, kExitOk) << first.err.toStdString();
    EXPECT_EQ(Fetched().size(), 2);

    fetched_.clear();
    // Every format writes to the name "first", overwriting the previous format's file.
    const Result resumed =
        Run(format, {longLine, u"b"_s}, {.resumePath = WriteFile(u"first"_s, first.out)});
    EXPECT_EQ(resumed.exitCode, kExitOk) << resumed.err.toStdString();
    EXPECT_TRUE(Fetched().isEmpty()) << "both lines were answered";
    // A resume where every line is answered must reproduce the first output byte for byte.
    EXPECT_EQ(resumed.out, first.out);
  }
}

TEST_F(WorkflowRun, ResumeAndNormalizeTogetherMatchTheNormalizedDomains) {
  const QStringList lines{u"https://Filed-A/x"_s, u"# note"_s, u"filed-a"_s, u"b"_s};
  // The earlier run was made with --normalize too; its records name the domains looked up.
  const QString earlier = WriteFile(u"old.tsv"_s,
                                    "1\tfiled-a\tfiled\tOLD-1\t\n"
                                    "2\t# note\tskipped\t\tcomment\n"
                                    "3\tfiled-a\tskipped\t\tsame domain as line 1\n"
                                    "4\tb\tfailed\t\tHTTP 500\n");
  const Result r = Run(OutputFormat::Tsv, lines, {.normalize = true, .resumePath = earlier});
  EXPECT_EQ(Fetched(), QStringList{u"b"_s});
  EXPECT_EQ(r.out, QByteArray("1\tfiled-a\tfiled\tOLD-1\t\n"
                              "2\t# note\tskipped\t\tcomment\n"
                              "3\tfiled-a\tskipped\t\tsame domain as line 1\n"
                              "4\tb\tnot-filed\t\t\n"));
  EXPECT_EQ(r.exitCode, kExitOk);

  // Without --normalize the same file names other domains than the lines hold.
  const PlannedRun refused = PlanRun(lines, {.resumePath = earlier});
  EXPECT_FALSE(refused.ok);
  const QString quoted = u'"' + earlier + u'"';
  EXPECT_EQ(refused.error, u"--resume "_s + quoted +
                               u" does not match the list: line 1 is \"https://Filed-A/x\" "
                               "in the list but \"filed-a\" in "_s +
                               quoted);
}

// Four refused lookups in the lines format. Each failure is printed to standard error as the
// program name, the domain and the reason. The hint comes once, and before the summary.
TEST_F(WorkflowRun, FailuresGoToStandardErrorWithAHintWhenNoLookupGotAReply) {
  const QStringList lines{u"down-1"_s, u"down-2"_s, u"down-3"_s, u"down-4"_s};
  const Result r = Run(OutputFormat::Lines, lines, {});
  EXPECT_TRUE(r.out.isEmpty());
  const QString err = QString::fromUtf8(r.err);
  for (const QString& domain : lines) {
    EXPECT_TRUE(err.contains(u"corvand-cli: "_s + domain + u": connection refused\n"_s))
        << err.toStdString();
  }
  EXPECT_EQ(err.count(u"every lookup so far"_s), 1)
      << "after the third, and not again before the summary: " << err.toStdString();
  EXPECT_TRUE(err.contains(
      u"every lookup so far got no reply from http://127.0.0.1:8964/search/ (connection refused)"_s));
  EXPECT_TRUE(err.contains(u"corvand-standin-site --port 8964"_s)) << err.toStdString();
  EXPECT_TRUE(err.contains(u"--base-url"_s));
  const qsizetype summary = err.lastIndexOf(u"corvand-cli: 4 lines in"_s);
  EXPECT_GT(summary, err.lastIndexOf(u"every lookup so far"_s)) << "the hint comes before it";

  // Quiet mode leaves only the hint on standard error: no per-line failures and no summary. The
  // exit code still reports the failed lookups.
  const Result quiet = Run(OutputFormat::Lines, lines, {}, true);
  EXPECT_EQ(quiet.exitCode, kExitLookupFailed);
  EXPECT_TRUE(quiet.err.startsWith("corvand-cli: every lookup so far got no reply from "))
      << "the hint, once, and nothing else: " << quiet.err.toStdString();
  EXPECT_EQ(quiet.err.count('\n'), 1) << quiet.err.toStdString();

  // The records carry the failures in the other formats; the hint still comes.
  const Result tsv = Run(OutputFormat::Tsv, {u"down-1"_s}, {});
  EXPECT_FALSE(tsv.err.contains("down-1: connection refused")) << tsv.err.toStdString();
  EXPECT_EQ(tsv.err.count("every lookup so far"), 1) << "given at the end for one lookup";

  // The answer for b, between the two failures, holds back the hint, but both failures are still
  // printed.
  const Result mixed = Run(OutputFormat::Lines, {u"down-1"_s, u"b"_s, u"down-2"_s}, {});
  EXPECT_FALSE(mixed.err.contains("every lookup")) << "one answer shows the site is there";
  EXPECT_EQ(mixed.err.count("connection refused\n"), 2);

  // An HTTP 503 counts as a reply, so four of them give four printed failures and no hint.
  const Result replies =
      Run(OutputFormat::Lines, {u"busy-1"_s, u"busy-2"_s, u"busy-3"_s, u"busy-4"_s}, {});
  EXPECT_EQ(replies.err.count("HTTP 503\n"), 4);
  EXPECT_FALSE(replies.err.contains("every lookup")) << "a reply shows the site is there";
}

// Many lines fail alike; the terminal gets the first few lines of each reason and a count of
// the rest. (A site down for every line ends the run after a few: the fetch policy's tests.)
TEST_F(WorkflowRun, RepeatedFailuresAreCollapsedIntoACount) {
  QStringList lines;
  // Between answers, so that the site is there and the run goes on.
  for (int i = 1; i <= 1203; ++i) lines << u"down-%1"_s.arg(i) << u"e-%1"_s.arg(i);
  for (int i = 1; i <= 7; ++i) lines << u"busy-%1"_s.arg(i) << u"f-%1"_s.arg(i);
  const Result r = Run(OutputFormat::Lines, lines, {});
  const QString err = QString::fromUtf8(r.err);
  // kLinesPerReason failures are printed for each reason. The counts expected below, 1203 − 1198
  // and 7 − 2, both show kLinesPerReason is 5.
  EXPECT_EQ(err.count(u"corvand-cli: down-"_s), kLinesPerReason) << err.toStdString();
  EXPECT_EQ(err.count(u"corvand-cli: busy-"_s), kLinesPerReason);
  // The count uses a thousands separator, and both collapsed counts come just before the summary
  // line.
  EXPECT_TRUE(
      err.contains(u"corvand-cli: …and 1,198 more: connection refused\n"
                   "corvand-cli: …and 2 more: HTTP 503\n"
                   "corvand-cli: 2420 lines in "_s))
      << err.toStdString();
  EXPECT_FALSE(err.contains(u"every lookup so far got no reply"_s)) << "replies came";
}

// Take returns non-empty text when the hint is due mid-run, and Finish returns the end-of-run
// hint. The rows show that three straight failures with no reply bring it on. An HTTP status, a
// cut-short reply or any earlier answer blocks it. Proxy failures alone count, but a mix of proxy
// and site failures does not.
TEST(FailureHint, DueOnlyWhenNoReplyCameFromTheSite) {
  using Kind = FetchFailureKind;
  const auto Failed = [](Kind kind, long status = 0, QString reason = u"r"_s) {
    LookupOutcome outcome;
    outcome.status = Status::Failed;
    outcome.failureKind = kind;
    outcome.httpStatus = status;
    outcome.failureReason = std::move(reason);
    return outcome;
  };
  LookupOutcome answer;
  answer.status = Status::NotFiled;
  const LookupOutcome refused = Failed(Kind::Refused);
  const struct {
    const char* name;
    QList<LookupOutcome> ends;
    int hintAfter;  // 1-based end at which it comes mid-run; 0: not mid-run
    bool atEnd;     // it comes at the end, never after it came mid-run
  } cases[] = {
      {"three without a reply: at the third, and not again at the end",
       {refused, refused, refused, refused},
       3,
       false},
      {"two without a reply: at the end", {refused, refused}, 0, true},
      {"different ways of getting no reply all point at the site",
       {Failed(Kind::TimedOut), Failed(Kind::Reset), Failed(Kind::NameNotFound)},
       3,
       false},
      {"an HTTP status is a reply",
       {Failed(Kind::HttpStatus, 503), Failed(Kind::HttpStatus, 503),
        Failed(Kind::HttpStatus, 503)},
       0,
       false},
      {"a reply cut short is a reply",
       {Failed(Kind::CutShort, 200), Failed(Kind::CutShort, 200), Failed(Kind::CutShort, 200)},
       0,
       false},
      {"an answer first: never", {answer, refused, refused, refused}, 0, false},
      {"an answer after the hint: not again at the end",
       {refused, refused, refused, answer},
       3,
       false},
      {"the proxy failing every time",
       {Failed(Kind::Proxy), Failed(Kind::Proxy), Failed(Kind::Proxy)},
       3,
       false},
      {"the proxy failing and the site silent: neither is sure",
       {Failed(Kind::Proxy), refused, refused, refused},
       0,
       false},
      {"no lookup: never", {}, 0, false},
  };
  // One endpoint serves every row, but each row gets a fresh FailureReport.
  const auto endpoint = *ParseLookupBaseUrl(u"http://127.0.0.1:8964/search/"_s);
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    FailureReport report(endpoint);
    int hintedAt = 0;
    for (int i = 0; i < row.ends.size(); ++i) {
      // Records the 1-based end at which a hint came, and expects at most one mid-run.
      if (!report.Take(row.ends[i]).isEmpty()) {
        EXPECT_EQ(hintedAt, 0) << "given once mid-run";
        hintedAt = i + 1;
      }
    }
    EXPECT_EQ(hintedAt, row.hintAfter);
    // Finish is called twice. The first call must match atEnd, and the second must be empty
    // whatever came before.
    EXPECT_EQ(!report.Finish().isEmpty(), row.atEnd);
    EXPECT_TRUE(report.Finish().isEmpty()) << "once a run";
  }
}

// HintFor sets the proxy on the endpoint, feeds one outcome and returns Finish. One failure with
// no other end is enough for the end-of-run hint.
TEST(FailureHint, NamesWhatToMend) {
  const auto HintFor = [](const QString& baseUrl, const QByteArray& proxy,
                          const LookupOutcome& outcome, bool sitesDescribed = false) {
    LookupEndpoint endpoint = *ParseLookupBaseUrl(baseUrl);
    endpoint.proxy = proxy;
    FailureReport report(endpoint, sitesDescribed);
    report.Take(outcome);
    return report.Finish();
  };
  LookupOutcome refused;
  refused.status = Status::Failed;
  refused.failureKind = FetchFailureKind::Refused;
  refused.failureReason = u"connection refused"_s;
  LookupOutcome proxyRefused = refused;
  proxyRefused.failureKind = FetchFailureKind::Proxy;
  proxyRefused.failureReason = u"proxy: connection refused"_s;

  const QString standIn = HintFor(u"http://127.0.0.1:8964/search/"_s, {}, refused);
  EXPECT_EQ(standIn,
            u"every lookup so far got no reply from http://127.0.0.1:8964/search/ (connection "
            "refused); is the lookup site running there? start the stand-in site with "
            "'corvand-standin-site --port 8964', or choose another site with --base-url URL"_s);

  const QString remote = HintFor(u"https://lookup.example/search/"_s, {}, refused);
  EXPECT_TRUE(remote.contains(u"no reply from https://lookup.example/search/"_s))
      << remote.toStdString();
  EXPECT_FALSE(remote.contains(u"standin"_s)) << "the stand-in site runs on this machine only";

  // A Proxy failure with a proxy set blames the proxy. It names the proxy's URL and the endpoint,
  // and offers --proxy, or --proxy "" to connect directly.
  const QString proxy =
      HintFor(u"http://127.0.0.1:8964/search/"_s, "socks5://127.0.0.1:1080", proxyRefused);
  EXPECT_EQ(proxy,
            u"every lookup so far failed at the proxy socks5://127.0.0.1:1080 (connection "
            "refused); is the proxy running there, and can it reach "
            "http://127.0.0.1:8964/search/? choose another proxy with --proxy URL, or connect "
            "directly with --proxy \"\""_s);

  // A Refused failure through a proxy names the endpoint and the proxy it went through.
  const QString through =
      HintFor(u"http://lookup.example/search/"_s, "http://127.0.0.1:3128", refused);
  EXPECT_TRUE(through.contains(
      u"no reply from http://lookup.example/search/ through the proxy http://127.0.0.1:3128"_s))
      << through.toStdString();

  // Where the user describes sites, --base-url would move only the built-in one.
  EXPECT_EQ(HintFor(u"http://127.0.0.1:8964/search/"_s, {}, refused, true),
            u"every lookup so far got no reply from http://127.0.0.1:8964/search/ (connection "
            "refused); is the lookup site running there? start the stand-in site with "
            "'corvand-standin-site --port 8964', or choose other sites with --site NAME or "
            "--sites-file FILE"_s);
  EXPECT_EQ(HintFor(u"https://mirror.example/q/"_s, {}, refused, true),
            u"every lookup so far got no reply from https://mirror.example/q/ (connection "
            "refused); is the lookup site running there? choose other sites with --site NAME or "
            "--sites-file FILE"_s);
}

}  // namespace
}  // namespace corvand
