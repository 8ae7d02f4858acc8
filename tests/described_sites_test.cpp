// Another lookup site, described in the settings file only, through the built programs: two
// stand-in sites with different markup answer the same filings, a description picks which one
// is asked, records and --list-sites name it, and a bad description is refused before any
// request, in the command line and in the window.
#include "loopback_site.h"
#include "program_run.h"
#include "pushback_site.h"
#include "standin_process.h"

#include "run/fetch_policy_options.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMultiMap>
#include <QTemporaryDir>

namespace corvand {
namespace {

using namespace Qt::StringLiterals;
using test::LoopbackSite;
using test::ProgramRun;
using test::PushbackSite;
using test::RunProgram;
using test::StandinProcess;

// The modern stand-in site as a user describes it, Chinese text and double quotes included.
QByteArray ModernDescription(const QString& baseUrl) {
  return "[site.modern]\n"
         "BaseUrl=" +
         baseUrl.toUtf8() +
         "\n"
         "DetailsMarker=\"<h3>备案信息</h3>\"\n"
         "LinkOpenMarker=\"<dd class=\\\"licence\\\">\"\n"
         "LinkCloseMarker=</dd>\n"
         "Charset=GBK\n"
         "NotFiledText=该域名未备案\n";
}

// The stand-in's own sample list: filed, not filed and unknown domains, GBK and UTF-8 pages.
QByteArray SampleDomains() {
  QFile file(QString::fromUtf8(CORVAND_STANDIN_SAMPLE_DOMAINS));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

// The tab-separated records of a run, each split into its fields.
QList<QStringList> Records(const ProgramRun& run) {
  QList<QStringList> records;
  for (const QString& line : QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts)) {
    records.append(line.split(u'\t'));
  }
  return records;
}

class DescribedSitesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QFile list(list_);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(SampleDomains());
  }
  ProgramRun Cli(const QByteArray& ini, const QStringList& args) {
    test::WriteSettings(home_.path(), ini);
    const ProgramRun run =
        RunProgram(QString::fromUtf8(CORVAND_CLI_PATH), args, test::CleanEnvironment(home_.path()));
    EXPECT_FALSE(run.crashed) << run.err.toStdString();
    return run;
  }
  QString SettingsFile() const { return test::SettingsFileIn(home_.path()); }
  // The built-in site is the classic stand-in, unless a run must not reach it.
  QByteArray Settings(const QByteArray& sites, bool builtInReachable = true) const {
    const QString builtIn = builtInReachable
                                ? classic_.BaseUrl()
                                : u"http://127.0.0.1:%1/search/"_s.arg(nowhere_.Port());
    return "[General]\nLookupBaseUrl=" + builtIn.toUtf8() + "\n" + sites +
           ModernDescription(modern_.BaseUrl());
  }

  StandinProcess classic_{QString::fromUtf8(CORVAND_STANDIN_PROGRAM), {}};
  StandinProcess modern_{QString::fromUtf8(CORVAND_STANDIN_PROGRAM), {u"--markup"_s, u"modern"_s}};
  const test::RefusingPort nowhere_;
  QTemporaryDir home_;
  QString list_ = home_.filePath(u"list.txt"_s);
};

// The same filings through either markup: the records agree field for field, and only the
// described runs add the site that answered.
TEST_F(DescribedSitesTest, EitherSiteAnswersTheSameWhenItsMarkupIsDescribed) {
  const ProgramRun builtIn = Cli(Settings(""), {u"--format"_s, u"tsv"_s, list_});
  // The built-in site unreachable: every answer must come from the modern one.
  const ProgramRun modern =
      Cli(Settings("Sites=modern,builtin\n", false), {u"--format"_s, u"tsv"_s, list_});
  const ProgramRun picked = Cli(Settings("Sites=modern,builtin\n"),
                                {u"--site"_s, u"builtin"_s, u"--format"_s, u"tsv"_s, list_});

  const QList<QStringList> plain = Records(builtIn);
  ASSERT_EQ(plain.size(), 13) << builtIn.err.toStdString();
  EXPECT_EQ(plain[0], (QStringList{u"1"_s, u"alpha.example"_s, u"filed"_s, u"京ICP备00000001号-1"_s,
                                   QString()}))
      << "no sites described: the records read as they always have";
  EXPECT_EQ(plain[2][2], u"not-filed"_s);
  EXPECT_EQ(plain[4][2], u"no-details"_s);
  const struct {
    const char* name;
    const ProgramRun& run;
    QString site;
  } described[] = {{"Sites=modern,builtin", modern, u"modern"_s},
                   {"--site builtin", picked, u"builtin"_s}};
  for (const auto& row : described) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.run.exitCode, 0) << row.run.err.toStdString();
    const QList<QStringList> records = Records(row.run);
    ASSERT_EQ(records.size(), plain.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].mid(0, 5), plain[i]);
      EXPECT_EQ(records[i].value(5), row.site);
    }
  }
}

TEST_F(DescribedSitesTest, ListSitesShowsTheSitesInForceAndWhereEachComesFrom) {
  const ProgramRun run = Cli(Settings("Sites=modern,builtin\n"), {u"--list-sites"_s});
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(QString::fromUtf8(run.out),
            u"modern\t"_s + modern_.BaseUrl() + u"\t[site.modern] in "_s + SettingsFile() +
                u"\tHTML by markers, GET\nbuiltin\t"_s + classic_.BaseUrl() +
                u"\tthe built-in markers, the address from LookupBaseUrl in "_s + SettingsFile() +
                u"\tHTML, GET\n"_s);
  const ProgramRun alone = Cli(Settings(""), {u"--list-sites"_s});
  EXPECT_TRUE(alone.out.startsWith("builtin\t")) << alone.out.toStdString();
  EXPECT_EQ(alone.out.count('\n'), 1);
}

// The built-in site refuses every connection: a lookup that fails there is made at the next
// site, and once the built-in one is left every line is answered by the modern one alone.
TEST_F(DescribedSitesTest, WhenTheFirstSiteIsDownTheNextAnswersEveryLine) {
  const ProgramRun builtIn = Cli(Settings(""), {u"--format"_s, u"tsv"_s, list_});
  const ProgramRun fallen =
      Cli(Settings("Sites=builtin,modern\n", false), {u"--format"_s, u"tsv"_s, list_});

  EXPECT_EQ(fallen.exitCode, 0) << fallen.err.toStdString();
  const QList<QStringList> plain = Records(builtIn);
  const QList<QStringList> records = Records(fallen);
  ASSERT_EQ(records.size(), 13) << fallen.err.toStdString();
  for (qsizetype i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].mid(0, 5), plain[i]);
    EXPECT_EQ(records[i].value(5), u"modern"_s);
  }
}

// The summary says how many lookups a site other than the first answered, and why the first
// was passed over; nothing when the first answered every line.
TEST_F(DescribedSitesTest, TheSummarySaysWhichSiteAnsweredInsteadOfTheFirstAndWhy) {
  LoopbackSite failing([](const QByteArray&) {
    return test::CannedReply{
        test::SiteStep::Reply("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n")};
  });
  const auto WithFirst = [this](const QString& first) {
    return "[General]\nLookupBaseUrl=" + first.toUtf8() + "\nSites=builtin,modern\n" +
           ModernDescription(modern_.BaseUrl());
  };
  const struct {
    const char* name;
    QByteArray ini;
    QString said;  // empty: nothing about another site
  } rows[] = {
      {"the first answers every line", Settings("Sites=builtin,modern\n"), {}},
      {"the first is down", Settings("Sites=builtin,modern\n", false),
       u"; 13 lookups answered by site modern (site builtin: connection refused)\n"_s},
      // A 500 is one name's trouble, never the breaker's: each lookup goes on by itself.
      {"the first answers 500", WithFirst(failing.BaseUrl()),
       u"; 13 lookups answered by site modern (site builtin: HTTP 500)\n"_s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramRun run = Cli(row.ini, {u"--format"_s, u"tsv"_s, u"--no-history"_s, list_});

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(Records(run).size(), 13);
    const QString err = QString::fromUtf8(run.err);
    const QString summary = err.mid(err.lastIndexOf(u"corvand-cli: 13 lines in "_s));
    EXPECT_TRUE(summary.startsWith(u"corvand-cli: 13 lines in "_s)) << err.toStdString();
    if (row.said.isEmpty()) {
      EXPECT_FALSE(err.contains(u"answered by"_s)) << err.toStdString();
      EXPECT_TRUE(summary.endsWith(u" 0 failed\n"_s)) << summary.toStdString();
    } else {
      EXPECT_TRUE(summary.endsWith(row.said)) << summary.toStdString();
    }
  }
}

// No site answers: the hint names what the user would change. Where the settings describe
// sites, in force or not, --base-url would move only the built-in site.
TEST_F(DescribedSitesTest, TheHintForASiteThatGaveNoReplyNamesTheWayToChooseSites) {
  const QByteArray nowhere =
      "[General]\nLookupBaseUrl=" + u"http://127.0.0.1:%1/search/"_s.arg(nowhere_.Port()).toUtf8() +
      "\n";
  const QString twoLines = home_.filePath(u"two.txt"_s);
  {
    QFile file(twoLines);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a.example\nb.example\n");
  }
  const struct {
    const char* name;
    QByteArray ini;
    QStringList args;
    QString advice;
  } rows[] = {
      {"no site described", nowhere, {}, u"choose another site with --base-url URL"_s},
      {"[site.*] groups, none in force",
       nowhere + ModernDescription(modern_.BaseUrl()),
       {},
       u"choose other sites with --site NAME or --sites-file FILE"_s},
      {"Sites=",
       Settings("Sites=builtin\n", false),
       {},
       u"choose other sites with --site NAME or --sites-file FILE"_s},
      {"--site",
       nowhere + ModernDescription(modern_.BaseUrl()),
       {u"--site"_s, u"builtin"_s},
       u"choose other sites with --site NAME or --sites-file FILE"_s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramRun run = Cli(row.ini, row.args + QStringList{u"--format"_s, u"tsv"_s, twoLines});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QString err = QString::fromUtf8(run.err);
    EXPECT_EQ(err.count(u"every lookup so far got no reply from"_s), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(row.advice)) << err.toStdString();
  }
}

// The built-in site serves pages without their details section from its sixth request on (a
// changed page, as far as anyone can tell): after 20 such pages it is left, those 20 lines and
// the rest are answered by the modern site, each record names the site that answered, and
// standard error says what happened.
TEST_F(DescribedSitesTest, WhenTheFirstSiteChangesItsPageTheRunMovesToTheNextAndSaysSo) {
  PushbackSite changing;
  changing.FileEveryDomain();
  changing.BlockFrom(6);
  // The sample three times over: each line a lookup of its own.
  const QByteArray sample = SampleDomains();
  QFile list(list_);
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  list.write(sample + sample + sample);
  list.close();
  const QByteArray ini = "[General]\nLookupBaseUrl=" + changing.BaseUrl().toUtf8() +
                         "\nSites=builtin,modern\n" + ModernDescription(modern_.BaseUrl());

  for (const QString& workers : {u"1"_s, u"4"_s}) {
    SCOPED_TRACE(workers.toStdString());
    const int asked = changing.Requests();
    const ProgramRun run =
        Cli(ini, {u"--workers"_s, workers, u"--format"_s, u"tsv"_s, u"--no-history"_s, list_});

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QStringList> records = Records(run);
    ASSERT_EQ(records.size(), 39) << run.err.toStdString();
    // What the modern site says of each sample domain, as its own run gives it.
    const QList<QStringList> modern = Records(
        Cli(ini, {u"--site"_s, u"modern"_s, u"--format"_s, u"tsv"_s, u"--no-history"_s, list_}));
    ASSERT_EQ(modern.size(), 39);
    // With several workers, requests reach the site in another order than they were sent: a
    // page without details that answers a request sent before the last page with details is
    // no sign of a changed page, and stands as it came. At most one a worker but the first.
    int fromBuiltIn = 0;
    int withoutDetails = 0;
    for (qsizetype i = 0; i < records.size(); ++i) {
      SCOPED_TRACE(i);
      if (records[i].value(5) == u"builtin"_s) {
        ++fromBuiltIn;
        if (records[i][2] == u"no-details"_s) {
          ++withoutDetails;
          continue;
        }
        EXPECT_EQ(records[i][2], u"filed"_s);
        EXPECT_EQ(records[i][3], u"ICP-"_s + records[i][1]) << "the changing site files each so";
      } else {
        EXPECT_EQ(records[i], modern[i]);
      }
    }
    EXPECT_EQ(fromBuiltIn - withoutDetails, 5);
    EXPECT_LE(withoutDetails, workers.toInt() - 1);
    // Left once its page had changed and a name it had filed came back without its filing
    // (one request more); only requests already under way went after.
    EXPECT_GE(changing.Requests() - asked, 5 + kChangedPageAfter + 1);
    EXPECT_LE(changing.Requests() - asked,
              5 + kChangedPageAfter + 1 + withoutDetails + workers.toInt() - 1);
    EXPECT_TRUE(
        run.err.contains("warning: the pages of lookup site builtin have changed (10 in a row"))
        << run.err.toStdString();
    EXPECT_TRUE(
        run.err.contains("; " + QByteArray::number(records.size() - fromBuiltIn) +
                         " lookups answered by site modern (site builtin: its page changed ("))
        << run.err.toStdString();
    changing.Unblock();
    changing.BlockFrom(changing.Requests() + 6);
  }
}

// An earlier output is read with the site field and without it; the copied answers keep the
// site they came from, and the lines looked up again name the site that answered now.
TEST_F(DescribedSitesTest, ResumeReadsRecordsWithAndWithoutTheSite) {
  const ProgramRun first = Cli(Settings("Sites=modern\n"), {u"--format"_s, u"tsv"_s, list_});
  QList<QByteArray> lines = first.out.split('\n');
  ASSERT_TRUE(lines[1].startsWith("2\tbeta.example\tfiled\t")) << first.out.toStdString();
  lines[1] = "2\tbeta.example\tfailed\t\tconnection refused\tmodern";
  const QString earlier = home_.filePath(u"earlier.tsv"_s);
  QFile file(earlier);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(lines.join('\n'));
  file.close();

  const ProgramRun again =
      Cli(Settings("Sites=modern\n"),
          {u"--site"_s, u"builtin"_s, u"--format"_s, u"tsv"_s, u"--resume"_s, earlier, list_});
  EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
  const QList<QStringList> records = Records(again);
  ASSERT_EQ(records.size(), 13);
  EXPECT_EQ(records[0].value(5), u"modern"_s) << "copied with the site that answered it";
  EXPECT_EQ(records[1], (QStringList{u"2"_s, u"beta.example"_s, u"filed"_s, u"沪ICP备00000002号"_s,
                                     QString(), u"builtin"_s}));

  const ProgramRun plain = Cli(Settings(""), {u"--format"_s, u"tsv"_s, list_});
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(plain.out);
  file.close();
  const ProgramRun fromPlain =
      Cli(Settings("Sites=modern\n"), {u"--format"_s, u"jsonl"_s, u"--resume"_s, earlier, list_});
  EXPECT_EQ(fromPlain.exitCode, 0) << fromPlain.err.toStdString();
  EXPECT_EQ(fromPlain.out.count('\n'), 13);
  EXPECT_FALSE(fromPlain.out.contains("\"site\"")) << "no site is made up for a copied answer";
}

// Every kind of bad description ends the command line with status 2, naming the file, the
// group and the key, and the window with a box and a line on standard error; no request is
// made by either.
TEST(BadDescriptionTest, IsRefusedBeforeAnyRequest) {
  LoopbackSite site;
  QTemporaryDir home;
  const QString settings = test::SettingsFileIn(home.path());
  // A description of [site.m] whose keys are the defaults below, each replaced or added by
  // the row's own line.
  const auto ini = [&site](const QByteArray& key, const QByteArray& line) {
    QByteArray group;
    const QList<QPair<QByteArray, QByteArray>> keys = {
        {"BaseUrl", "BaseUrl=" + site.BaseUrl().toUtf8()},
        {"DetailsMarker", "DetailsMarker=d"},
        {"LinkOpenMarker", "LinkOpenMarker=o"},
        {"LinkCloseMarker", "LinkCloseMarker=c"}};
    for (const auto& [name, text] : keys) group += (name == key ? line : text) + '\n';
    if (!key.isEmpty() &&
        std::none_of(keys.begin(), keys.end(), [&](const auto& k) { return k.first == key; })) {
      group += line + '\n';
    }
    return "[General]\nLookupBaseUrl=" + site.BaseUrl().toUtf8() + "\nSites=m\n[site.m]\n" + group;
  };
  const struct {
    const char* name;
    QByteArray ini;
    QStringList args;
    QStringList mentions;     // on standard error
    QStringList boxMentions;  // in the window's box, which says it in Chinese
  } rows[] = {
      {"an empty marker",
       ini("DetailsMarker", "DetailsMarker="),
       {},
       {u"DetailsMarker of [site.m]"_s, u"empty"_s},
       {u"[site.m] 的 DetailsMarker 是空的"_s}},
      {"a marker with a line break",
       ini("LinkCloseMarker", "LinkCloseMarker=\"</a>\\n\""),
       {},
       {u"LinkCloseMarker of [site.m]"_s, u"line break"_s},
       {u"[site.m] 的 LinkCloseMarker 含有换行"_s}},
      {"a bad address",
       ini("BaseUrl", "BaseUrl=http://m.example:99999/"),
       {},
       {u"BaseUrl of [site.m]"_s, u"99999"_s},
       {u"[site.m] 的 BaseUrl 是"_s, u"99999"_s, u"不是带主机名的 http:// 或 https:// 地址"_s}},
      {"an unknown key",
       ini("Encoding", "Encoding=GBK"),
       {},
       {u"[site.m]"_s, u"unknown key Encoding"_s},
       {u"[site.m] 有未知的键 Encoding"_s}},
      {"a double quote the file would drop",
       ini("LinkOpenMarker", "LinkOpenMarker=<td class=\"n\">"),
       {},
       {u"LinkOpenMarker of [site.m]"_s, u"double quote"_s},
       {u"[site.m] 的 LinkOpenMarker 在双引号外含有双引号"_s}},
      {"an unknown site picked", ini({}, {}), {u"--site"_s, u"other"_s}, {u"--site other"_s}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::WriteSettings(home.path(), row.ini);
    const QProcessEnvironment env = test::CleanEnvironment(home.path());
    const ProgramRun cli =
        RunProgram(QString::fromUtf8(CORVAND_CLI_PATH), row.args + QStringList{u"-"_s}, env);
    EXPECT_EQ(cli.exitCode, 2);
    EXPECT_TRUE(cli.out.isEmpty());
    QStringList mentions = row.mentions;
    if (row.args.isEmpty()) mentions.append(settings);
    for (const QString& part : mentions) {
      EXPECT_TRUE(QString::fromUtf8(cli.err).contains(part))
          << cli.err.toStdString() << " lacks " << part.toStdString();
    }
#ifdef CORVAND_WINDOW_START_PATH
    if (!row.args.isEmpty()) continue;  // the window has no command line
    QProcessEnvironment offscreen = env;
    offscreen.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    const ProgramRun window =
        RunProgram(QString::fromUtf8(CORVAND_WINDOW_START_PATH), {}, offscreen);
    EXPECT_EQ(window.exitCode, 1);
    const QString out = QString::fromUtf8(window.out);
    EXPECT_FALSE(out.contains(u"title="_s)) << "the window was shown";
    for (const QString& part : mentions) {
      EXPECT_TRUE(QString::fromUtf8(window.err).contains(part))
          << window.err.toStdString() << " lacks " << part.toStdString();
    }
    QStringList boxMentions = row.boxMentions;
    boxMentions.append(u"设置文件 "_s + settings + u" 中"_s);
    for (const QString& part : boxMentions) {
      EXPECT_TRUE(out.contains(u"box="_s) && out.section(u"box="_s, 1).contains(part))
          << out.toStdString() << " lacks " << part.toStdString();
    }
#endif
  }
  EXPECT_EQ(site.Connections(), 0);
}

#ifdef CORVAND_WINDOW_START_PATH
// The window reads the same description from the same file, and asks the site it names: the
// built-in site is not even reachable here.
TEST_F(DescribedSitesTest, TheWindowAsksTheDescribedSite) {
  test::WriteSettings(home_.path(), Settings("Sites=modern,builtin\n", false));
  QProcessEnvironment env = test::CleanEnvironment(home_.path());
  env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
  env.insert(u"WINDOW_START_LIST"_s, u"alpha.example\nbeta.example\ngamma.example\nnone.test"_s);

  const ProgramRun run = RunProgram(QString::fromUtf8(CORVAND_WINDOW_START_PATH), {}, env);

  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  QStringList results;
  for (const QString& line : QString::fromUtf8(run.out).split(u'\n')) {
    if (line.startsWith(u"result="_s)) results.append(line.mid(7));
  }
  EXPECT_EQ(results,
            (QStringList{u"alpha.example  京ICP备00000001号-1"_s,
                         u"beta.example  沪ICP备00000002号"_s, u"gamma.example  未备案"_s}));
}
#endif

}  // namespace
}  // namespace corvand
