// The built corvand-cli against a site that pushes back the ways the fetch policy judges: names
// the site refuses with a status, a name it always asks to wait for, streaks of answers without
// a filing, a control domain that fails once, and a rerun from the history. Each case runs at
// one worker and at eight, on the policy's real clock, and is judged by its records, its exit
// status, what it says on standard error and how many requests the site got.
#include "program_run.h"
#include "pushback_site.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <functional>

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::PushbackSite;

// The waits the options set are short: a retry's pause, the longest Retry-After, the give-up
// budget, one request's time.
const QStringList kShortWaits{u"--retry-pause"_s,   u"50"_s, u"--max-wait"_s,   u"5"_s,
                              u"--give-up-after"_s, u"20"_s, u"--timeout-ms"_s, u"10000"_s};

QStringList Names(const QString& stem, int count) {
  QStringList names;
  for (int i = 1; i <= count; ++i) names.append(stem.arg(i));
  return names;
}

// Records of the lines from `first` on, one per name, as --format tsv writes them without a
// history: line, domain, status, number, reason.
QStringList Filed(int first, const QStringList& names) {
  QStringList records;
  for (const QString& name : names) {
    records.append(u"%1\t%2\tfiled\tICP-%2\t"_s.arg(first++).arg(name));
  }
  return records;
}
QStringList Answered(int first, const QStringList& names, const QString& status) {
  QStringList records;
  for (const QString& name : names) {
    records.append(u"%1\t%2\t%3\t\t"_s.arg(first++).arg(name, status));
  }
  return records;
}
QStringList Failed(int first, const QStringList& names, const QString& reason) {
  QStringList records;
  for (const QString& name : names) {
    records.append(u"%1\t%2\tfailed\t\t%3"_s.arg(first++).arg(name, reason));
  }
  return records;
}

struct Row {
  const char* id = nullptr;  // the test's name
  const char* name = nullptr;
  QStringList domains{};
  std::function<void(PushbackSite&)> setUp{};
  QStringList args{};  // besides --format tsv, the history, the workers and the site
  // The run checked is the second over the same list, with a history both share and
  // --max-age 1h; its records carry the history's two columns, the time as <time>.
  bool rerun = false;
  QStringList records{};
  int exitCode = 0;
  QList<QByteArray> said{};     // on standard error
  QList<QByteArray> notSaid{};  // on standard error
  int mostRequests = 0;         // the checked run's requests at the site
  std::function<void(const QStringList& asked)> checkAsked{};  // the domains of those requests
  const char* skip = nullptr;  // why the engine does not do this yet
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

// The records of a run, the time an answer came from the history at replaced by <time>.
QStringList RecordsOf(const QByteArray& out) {
  static const QRegularExpression time(u"\\t\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s);
  QStringList records = QString::fromUtf8(out).split(u'\n');
  if (!records.isEmpty() && records.last().isEmpty()) records.removeLast();
  for (QString& record : records) record.replace(time, u"\t<time>"_s);
  return records;
}

class CliPushbackTest : public ::testing::TestWithParam<std::tuple<Row, int>> {
 protected:
  test::ProgramRun RunCli(const PushbackSite& site, const QStringList& args,
                          const QStringList& domains) {
    const QString list = home_.filePath(u"list.txt"_s);
    QFile file(list);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write((domains.join(u'\n') + u'\n').toUtf8());
    file.close();
    return test::RunProgram(QString::fromUtf8(CORVAND_CLI_PATH),
                            QStringList{u"--format"_s, u"tsv"_s, u"--base-url"_s, site.BaseUrl()} +
                                args + kShortWaits + QStringList{list},
                            test::CleanEnvironment(home_.path()));
  }

  QTemporaryDir home_;
};

std::vector<Row> Rows() {
  const QStringList bad = Names(u"bad%1.example"_s, 5);
  const QStringList good = Names(u"good%1.example"_s, 20);
  const QStringList ten = Names(u"next%1.example"_s, 10);
  const QStringList unfiled = Names(u"unfiled%1.example"_s, 20);
  const QStringList unknown = Names(u"unknown%1.example"_s, 10);
  // Seven names the site answers and five it always answers 502, in turns.
  QStringList answered, down, turns;
  for (int i = 1; i <= 7; ++i) {
    answered.append(u"ok%1.example"_s.arg(i));
    turns.append(answered.last());
    if (i <= 5) {
      down.append(u"down%1.example"_s.arg(i));
      turns.append(down.last());
    }
  }
  const auto fileEvery = [](PushbackSite& site) { site.FileEveryDomain(); };
  const auto notFiled = [](PushbackSite& site, const QStringList& names) {
    for (const QString& name : names) site.File(name, QString());
  };

  return {
      {.id = "FiveNamesAnswered500AmongFiledOnes",
       .name = "five names answered 500 among filed ones",
       .domains = QStringList{u"first.example"_s} + bad + good,
       .setUp =
           [=](PushbackSite& site) {
             fileEvery(site);
             site.AnswerStatus({.pattern = u"bad*.example"_s, .status = 500});
           },
       .records = Filed(1, {u"first.example"_s}) + Failed(2, bad, u"HTTP 500"_s) + Filed(7, good),
       .exitCode = 1,
       .said = {"corvand-cli: 26 lines in ", ": 21 filed, 0 not filed, 0 no details, 5 failed\n"},
       .notSaid = {"not answering", "giving up"},
       .mostRequests = 26},
      // Each of the name's five waits is the retry pause, but each 429 also lengthens the site's
      // gap between requests, which eases off only slowly: at one worker the ten after it take
      // some 14 s (2 s at eight).
      {.id = "ANameAlwaysAnswered429WithRetryAfter0",
       .name = "a name always answered 429 with Retry-After: 0",
       .domains = QStringList{u"busy.example"_s} + ten,
       .setUp =
           [=](PushbackSite& site) {
             fileEvery(site);
             site.AnswerStatus({.pattern = u"busy.example"_s, .status = 429, .retryAfter = "0"});
           },
       .records = Failed(1, {u"busy.example"_s}, u"the site kept asking to wait (5 times)"_s) +
                  Filed(2, ten),
       .exitCode = 1,
       .said = {"corvand-cli: the site asks to slow down (builtin): ",
                ": 10 filed, 0 not filed, 0 no details, 1 failed\n"},
       .notSaid = {"giving up"},
       .mostRequests = 16,
       .checkAsked =
           [](const QStringList& asked) {
             EXPECT_EQ(asked.count(u"busy.example"_s), 6) << "the first request and five waits";
           }},
      {.id = "TheFirstFiveLinesAnswered500",
       .name = "the first five lines answered 500, then filed ones",
       .domains = bad + ten,
       .setUp =
           [=](PushbackSite& site) {
             fileEvery(site);
             site.AnswerStatus({.pattern = u"bad*.example"_s, .status = 500});
           },
       .records = Failed(1, bad, u"HTTP 500"_s) + Filed(6, ten),
       .exitCode = 1,
       .said = {": 10 filed, 0 not filed, 0 no details, 5 failed\n"},
       .notSaid = {"never answered", "giving up", "skipped"},
       .mostRequests = 15},
      {.id = "OneFiledThenTwentyNotFiled",
       .name = "one filed, then twenty not filed",
       .domains = QStringList{u"first.example"_s} + unfiled,
       .setUp =
           [=](PushbackSite& site) {
             site.File(u"first.example"_s, u"ICP-first.example"_s);
             notFiled(site, unfiled);
           },
       .records = Filed(1, {u"first.example"_s}) + Answered(2, unfiled, u"not-filed"_s),
       .exitCode = 0,
       .said = {": 1 filed, 20 not filed, 0 no details, 0 failed\n"},
       .notSaid = {"blocking", "warning"},
       .mostRequests = 21},
      {.id = "ControlAnswered500AtTheStart",
       .name = "the control domain answered 500 at the start, then ten not filed",
       .domains = ten,
       .setUp =
           [=](PushbackSite& site) {
             site.File(u"c.example"_s, u"C-1"_s);
             notFiled(site, ten);
             site.AnswerStatus({.pattern = u"c.example"_s, .status = 500, .times = 1});
           },
       .args = {u"--control-domain"_s, u"c.example"_s},
       .records = Answered(1, ten, u"not-filed"_s),
       .exitCode = 0,
       .said = {": 0 filed, 10 not filed, 0 no details, 0 failed\n"},
       .notSaid = {"blocking", "giving up"},
       .mostRequests = 11},
      {.id = "ControlAnswered500WhenCheckedMidRun",
       .name = "the control domain answered 500 when checked mid-run after ten pages without "
               "details",
       .domains = unknown,
       .setUp =
           [=](PushbackSite& site) {
             site.File(u"c.example"_s, u"C-1"_s);
             site.AnswerStatus({.pattern = u"c.example"_s, .status = 500, .after = 1, .times = 1});
           },
       .args = {u"--control-domain"_s, u"c.example"_s},
       .records = Answered(1, unknown, u"no-details"_s),
       .exitCode = 0,
       .said = {": 0 filed, 0 not filed, 10 no details, 0 failed\n"},
       .notSaid = {"blocking", "giving up"},
       .mostRequests = 12,
       .checkAsked =
           [](const QStringList& asked) {
             EXPECT_EQ(asked.count(u"c.example"_s), 2) << "at the start, and the check";
           }},
      {.id = "ARerunFromTheHistoryAsksOnlyTheFailed",
       .name = "a rerun from the history asks only the names that failed",
       .domains = turns,
       .setUp =
           [=](PushbackSite& site) {
             for (int i = 0; i < answered.size(); ++i) {
               site.File(answered[i], i % 2 == 0 ? u"ICP-"_s + answered[i] : QString());
             }
             site.AnswerStatus({.pattern = u"down*.example"_s, .status = 502});
           },
       .rerun = true,
       .records =
           [=] {
             QStringList records;
             for (int i = 0; i < turns.size(); ++i) {
               const QString& name = turns[i];
               const int line = i + 1;
               if (name.startsWith(u"down"_s)) {
                 records.append(u"%1\t%2\tfailed\t\tHTTP 502\t\t"_s.arg(line).arg(name));
               } else if (answered.indexOf(name) % 2 == 0) {
                 records.append(u"%1\t%2\tfiled\tICP-%2\t\tcached\t<time>"_s.arg(line).arg(name));
               } else {
                 records.append(u"%1\t%2\tnot-filed\t\t\tcached\t<time>"_s.arg(line).arg(name));
               }
             }
             return records;
           }(),
       .exitCode = 1,
       .said = {": 4 filed, 3 not filed, 0 no details, 5 failed\n"},
       .notSaid = {"never answered", "giving up"},
       // The five, then the probe of the breaker their five 502s in a row open (a gateway's
       // 502 says the site is missing); a probe more when two lookups wait for it.
       .mostRequests = 10,
       .checkAsked =
           [=](const QStringList& asked) {
             EXPECT_EQ(QSet<QString>(asked.cbegin(), asked.cend()),
                       QSet<QString>(down.cbegin(), down.cend()))
                 << asked.join(u' ').toStdString();
           }},
  };
}

TEST_P(CliPushbackTest, RecordsExitStatusWordsAndRequests) {
  const auto& [row, workers] = GetParam();
  if (row.skip) GTEST_SKIP() << row.skip;
  PushbackSite site;
  row.setUp(site);
  QStringList args = row.args + QStringList{u"--workers"_s, QString::number(workers)};
  int before = 0;
  if (row.rerun) {
    args << u"--history"_s << home_.filePath(u"history.sqlite"_s) << u"--max-age"_s << u"1h"_s;
    const test::ProgramRun first = RunCli(site, args, row.domains);
    ASSERT_FALSE(first.crashed) << first.err.toStdString();
    before = site.Requests();
  } else {
    args << u"--no-history"_s;
  }
  const test::ProgramRun run = RunCli(site, args, row.domains);
  ASSERT_FALSE(run.crashed) << run.err.toStdString();
  EXPECT_EQ(RecordsOf(run.out), row.records) << run.err.toStdString();
  EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
  for (const QByteArray& words : row.said) {
    EXPECT_TRUE(run.err.contains(words)) << words.toStdString() << "\n" << run.err.toStdString();
  }
  for (const QByteArray& words : row.notSaid) {
    EXPECT_FALSE(run.err.contains(words)) << words.toStdString() << "\n" << run.err.toStdString();
  }
  const QStringList asked = site.Domains().mid(before);
  EXPECT_LE(asked.size(), row.mostRequests) << asked.join(u' ').toStdString();
  if (row.checkAsked) row.checkAsked(asked);
}

INSTANTIATE_TEST_SUITE_P(Cases, CliPushbackTest,
                         ::testing::Combine(::testing::ValuesIn(Rows()), ::testing::Values(1, 8)),
                         [](const auto& testInfo) {
                           return std::string(std::get<0>(testInfo.param).id) + "_Workers" +
                                  std::to_string(std::get<1>(testInfo.param));
                         });

}  // namespace
}  // namespace corvand
