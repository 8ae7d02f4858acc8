// The command line's failure workflow in process: --normalize, --resume against an earlier
// output, and what standard error says about failed lookups.
#include "cli_run.h"
#include "line_plan.h"
#include "normalize.h"
#include "resume.h"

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
  const EarlierAnswers answers = MatchEarlierRecords(read, u"old.tsv"_s, domains);
  ASSERT_TRUE(answers.ok) << answers.error.toStdString();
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
       {u"line 2 is \"b.example\" in the list but \"x.example\" in old.tsv"_s}},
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

  RecordsRead unreadable;
  unreadable.errorLine = 7;
  unreadable.error = u"unknown status \"done\""_s;
  const EarlierAnswers answers = MatchEarlierRecords(unreadable, u"old.tsv"_s, domains);
  EXPECT_FALSE(answers.ok);
  EXPECT_EQ(answers.error, u"old.tsv: line 7 of the file is no record: unknown status \"done\""_s);
}

// A run in this process whose fetch answers from a table and counts what it was asked.
class WorkflowRun : public ::testing::Test {
 protected:
  struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
  };

  Result Run(OutputFormat format, const QStringList& lines, const PlanRequest& planRequest,
             bool quiet = false) {
    const PlannedRun planned = PlanRun(lines, planRequest);
    EXPECT_TRUE(planned.ok) << planned.error.toStdString();
    LookupSettings settings;
    settings.site.endpoint = *ParseLookupBaseUrl(u"http://127.0.0.1:8964/search/"_s);
    settings.fetch = [this](const LookupRequest& request, const FetchLimits&) {
      const QString domain = QString::fromLatin1(request.target).section(u'/', 2);
      const std::lock_guard lock(mutex_);
      fetched_.append(domain);
      return Page(domain);
    };
    Result result;
    CliOutput output;
    output.out = [&result](const QByteArray& b) -> std::optional<QString> {
      result.out += b;
      return std::nullopt;
    };
    output.err = [&result](const QByteArray& b) { result.err += b; };
    output.quiet = quiet;
    CliRun run(format, planned.plan, 2, std::move(settings), std::make_shared<FetchStop>(), output);
    result.exitCode = run.Exec();
    return result;
  }

  // Domains beginning with "filed" are filed, "down" fail, the rest are not filed.
  static FetchedPage Page(const QString& domain) {
    FetchedPage page;
    if (domain.startsWith(u"down"_s)) {
      page.failureReason = u"connection refused"_s;
      return page;
    }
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

  QString WriteFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  QStringList Fetched() {
    const std::lock_guard lock(mutex_);
    QStringList sorted = fetched_;
    sorted.sort();
    return sorted;
  }

  std::mutex mutex_;
  QStringList fetched_;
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
  EXPECT_EQ(r.exitCode, kExitLookupFailed) << "a line with no domain has no answer";
  EXPECT_TRUE(
      r.err.endsWith(": 1 filed, 1 not filed, 0 no details, 1 failed, 5 set aside by "
                     "--normalize\n"))
      << r.err.toStdString();

  fetched_.clear();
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
  const QString done = WriteFile(u"done.csv"_s,
                                 "line,domain,status,number,reason\r\n"
                                 "1,filed-a,filed,OLD-1,\r\n"
                                 "2,b,not-filed,,\r\n"
                                 "3,e,no-details,,\r\n");
  const Result all = Run(OutputFormat::Lines, {u"filed-a"_s, u"b"_s, u"e"_s}, {.resumePath = done});
  EXPECT_EQ(all.exitCode, kExitOk);
  EXPECT_TRUE(Fetched().isEmpty());
  EXPECT_EQ(QString::fromUtf8(all.out), u"filed-a  OLD-1\nb  未备案\n"_s);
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
  EXPECT_EQ(refused.error, u"--resume "_s + earlier +
                               u" does not match the list: line 1 is \"https://Filed-A/x\" "
                               "in the list but \"filed-a\" in "_s +
                               earlier);
}

TEST_F(WorkflowRun, FailuresGoToStandardErrorWithOneHintWhenAllFailAlike) {
  const QStringList lines{u"down-1"_s, u"down-2"_s, u"down-3"_s, u"down-4"_s};
  const Result r = Run(OutputFormat::Lines, lines, {});
  EXPECT_TRUE(r.out.isEmpty());
  const QString err = QString::fromUtf8(r.err);
  for (const QString& domain : lines) {
    EXPECT_TRUE(err.contains(u"corvand-cli: "_s + domain + u": connection refused\n"_s))
        << err.toStdString();
  }
  EXPECT_EQ(err.count(u"every lookup so far failed"_s), 1) << err.toStdString();
  EXPECT_TRUE(
      err.contains(u"failed with \"connection refused\" at http://127.0.0.1:8964/search/"_s));
  EXPECT_TRUE(err.contains(u"corvand-standin-site --port 8964"_s)) << err.toStdString();
  EXPECT_TRUE(err.contains(u"--base-url"_s));

  const Result quiet = Run(OutputFormat::Lines, lines, {}, true);
  EXPECT_EQ(quiet.exitCode, kExitLookupFailed);
  EXPECT_TRUE(quiet.err.isEmpty()) << quiet.err.toStdString();

  // The records carry the failures in the other formats; the hint still comes.
  const Result tsv = Run(OutputFormat::Tsv, {u"down-1"_s}, {});
  EXPECT_FALSE(tsv.err.contains("down-1: connection refused")) << tsv.err.toStdString();
  EXPECT_EQ(tsv.err.count("every lookup so far failed"), 1) << "given at the end for one lookup";

  const Result mixed = Run(OutputFormat::Lines, {u"down-1"_s, u"b"_s, u"down-2"_s}, {});
  EXPECT_FALSE(mixed.err.contains("every lookup")) << "one answer shows the site is there";
  EXPECT_EQ(mixed.err.count("connection refused\n"), 2);
}

TEST(FailureHint, DueWhenEveryLookupSoFarFailedTheSameWay) {
  const auto endpoint = *ParseLookupBaseUrl(u"http://127.0.0.1:8964/search/"_s);
  const struct {
    const char* name;
    QList<std::pair<bool, QString>> ends;  // failed, reason
    int hintAfter;                         // 1-based end at which it comes, 0: at the end
    bool atEnd;
  } cases[] = {
      {"three alike: given at the third",
       {{true, u"r"_s}, {true, u"r"_s}, {true, u"r"_s}, {true, u"r"_s}},
       3,
       false},
      {"two alike: given at the end", {{true, u"r"_s}, {true, u"r"_s}}, 0, true},
      {"an answer first: never",
       {{false, {}}, {true, u"r"_s}, {true, u"r"_s}, {true, u"r"_s}},
       0,
       false},
      {"two kinds of failure: never",
       {{true, u"r"_s}, {true, u"s"_s}, {true, u"r"_s}, {true, u"r"_s}},
       0,
       false},
      {"an answer after the hint changes nothing",
       {{true, u"r"_s}, {true, u"r"_s}, {true, u"r"_s}, {false, {}}},
       3,
       false},
      {"no lookup: never", {}, 0, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    FailureReport report(endpoint);
    int hintedAt = 0;
    for (int i = 0; i < row.ends.size(); ++i) {
      if (!report.Take(row.ends[i].first, row.ends[i].second).isEmpty()) {
        EXPECT_EQ(hintedAt, 0) << "the hint comes once";
        hintedAt = i + 1;
      }
    }
    EXPECT_EQ(hintedAt, row.hintAfter);
    EXPECT_EQ(!report.Finish().isEmpty(), row.atEnd);
    EXPECT_TRUE(report.Finish().isEmpty()) << "and once only";
  }

  const auto remote = *ParseLookupBaseUrl(u"https://lookup.example/search/"_s);
  const QString hint = FailureReport(remote).HintText(u"HTTP 404"_s);
  EXPECT_TRUE(hint.contains(u"https://lookup.example/search/"_s)) << hint.toStdString();
  EXPECT_FALSE(hint.contains(u"standin"_s)) << "the stand-in site runs on this machine only";
}

}  // namespace
}  // namespace corvand
