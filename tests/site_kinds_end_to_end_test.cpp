// Every kind of site the README describes, through the built corvand-cli against the stand-in
// site serving that kind: the README's own descriptions, as written but for the port, give on a
// list of 1,000 names the answers the built-in site gives for the same filings, at one worker
// and at eight; and a rate limit or a block said in the kind's own words is never a result.
#include "program_run.h"
#include "standin_process.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace corvand {
namespace {

using namespace Qt::StringLiterals;
using test::ProgramRun;
using test::RunProgram;
using test::StandinProcess;

struct Kind {
  const char* site;  // the [site.NAME] of its README example
  const char* kind;  // the stand-in's --kind
};
const Kind kKinds[] = {{"relay", "relay"},      {"postapi", "post-json"}, {"cookie", "cookie-html"},
                       {"token", "token-json"}, {"jsonp", "jsonp"},       {"docwrite", "docwrite"}};

// The README's description of `site`, its port made `port`: the ini block that begins with
// the site's group.
QByteArray ReadmeDescription(const QString& site, int port) {
  QFile readme(QString::fromUtf8(CORVAND_README));
  EXPECT_TRUE(readme.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(readme.readAll());
  const qsizetype start = text.indexOf(u"```ini\n[site."_s + site + u"]\n"_s);
  EXPECT_GE(start, 0) << "README has no example of " << site.toStdString();
  const qsizetype body = start + 7;
  QString block = text.mid(body, text.indexOf(u"```"_s, body) - body);
  block.replace(QRegularExpression(u"127\\.0\\.0\\.1:89\\d\\d"_s), u"127.0.0.1:%1"_s.arg(port));
  return block.toUtf8();
}

// 1,000 made-up filings: filed in UTF-8 and GBK, not filed, and a few the site knows nothing of.
QString WriteFilings(const QString& dir, QStringList* names) {
  QByteArray tsv;
  for (int i = 0; i < 1000; ++i) {
    const QString name = u"n%1.example"_s.arg(i);
    names->append(name);
    const char* charset = i % 2 == 0 ? "utf-8" : "gbk";
    if (i % 50 == 7) continue;  // unknown: no answer of any kind
    if (i % 3 == 1) {
      tsv += name.toUtf8() + "\tnot-filed\t\t" + charset + "\n";
    } else {
      tsv += name.toUtf8() + "\tfiled\t" +
             u"京ICP备%1号-%2"_s.arg(10000000 + i).arg(i % 4).toUtf8() + "\t" + charset + "\n";
    }
  }
  const QString path = dir + u"/filings.tsv"_s;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(tsv);
  return path;
}

// line, domain, status, number and reason of each record; a site's name after them is dropped.
QStringList Records(const QByteArray& out) {
  QStringList records;
  for (const QString& line : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts)) {
    records.append(line.split(u'\t').mid(0, 5).join(u'\t'));
  }
  return records;
}

class SiteKindsEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    filings_ = WriteFilings(home_.path(), &names_);
    list_ = home_.path() + u"/list.txt"_s;
    QFile list(list_);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(names_.join(u'\n').toUtf8() + '\n');
  }
  ProgramRun Cli(const QByteArray& ini, const QStringList& args) {
    test::WriteSettings(home_.path(), ini);
    QProcessEnvironment env = test::CleanEnvironment(home_.path());
    env.insert(u"CORVAND_STANDIN_KEY"_s, u"standin-key"_s);
    const ProgramRun run =
        RunProgram(QString::fromUtf8(CORVAND_CLI_PATH),
                   QStringList{u"--format"_s, u"tsv"_s, u"--no-history"_s} + args, env, 120'000);
    EXPECT_FALSE(run.crashed) << run.err.toStdString();
    return run;
  }
  StandinProcess Standin(const char* kind, const QStringList& more = {}) {
    return StandinProcess(
        QString::fromUtf8(CORVAND_STANDIN_PROGRAM),
        QStringList{u"--kind"_s, QString::fromLatin1(kind), u"--data"_s, filings_} + more);
  }

  QTemporaryDir home_;
  QString filings_;
  QString list_;
  QStringList names_;
};

TEST_F(SiteKindsEndToEndTest, EachKindAnswersAsTheBuiltInSiteDoes) {
  StandinProcess classic = Standin("classic");
  const ProgramRun reference = Cli("[General]\nLookupBaseUrl=" + classic.BaseUrl().toUtf8() + "\n",
                                   {u"--workers"_s, u"8"_s, list_});
  const QStringList expected = Records(reference.out);
  ASSERT_EQ(expected.size(), 1000) << reference.err.toStdString();
  // Every filing of the data came back filed from the built-in site.
  QFile filings(filings_);
  ASSERT_TRUE(filings.open(QIODevice::ReadOnly));
  ASSERT_EQ(expected.filter(u"\tfiled\t"_s).size(), filings.readAll().count("\tfiled\t"));
  for (const Kind& kind : kKinds) {
    StandinProcess site = Standin(kind.kind);
    const QByteArray ini = "Sites=" + QByteArray(kind.site) + "\n" +
                           ReadmeDescription(QString::fromLatin1(kind.site), site.Port());
    for (const char* workers : {"1", "8"}) {
      SCOPED_TRACE(std::string(kind.kind) + " at " + workers + " workers");
      const ProgramRun run = Cli(ini, {u"--workers"_s, QString::fromLatin1(workers), list_});
      EXPECT_EQ(run.exitCode, reference.exitCode) << run.err.toStdString();
      EXPECT_EQ(Records(run.out), expected);
      EXPECT_TRUE(run.out.contains("\t" + QByteArray(kind.site) + "\n"));
    }
  }
}

// Too many requests and a block, in each kind's words: the name always refused fails with the
// reason after its waits, a blocked site's pages fail or are left unlooked-up; none is a result.
TEST_F(SiteKindsEndToEndTest, TheKindsOwnWordsForTooManyAndBlockedAreNeverAResult) {
  const QStringList shortWaits{u"--retry-pause"_s, u"10"_s, u"--give-up-after"_s, u"2"_s};
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.kind);
    {
      StandinProcess site = Standin(kind.kind, {u"--say-slow-down-names"_s, u"n1.example"_s});
      const QByteArray ini = "Sites=" + QByteArray(kind.site) + "\n" +
                             ReadmeDescription(QString::fromLatin1(kind.site), site.Port());
      QFile list(home_.path() + u"/three.txt"_s);
      ASSERT_TRUE(list.open(QIODevice::WriteOnly));
      list.write("n0.example\nn1.example\nn2.example\n");
      list.close();
      const ProgramRun run = Cli(ini, shortWaits + QStringList{list.fileName()});
      const QStringList records = Records(run.out);
      ASSERT_EQ(records.size(), 3) << run.err.toStdString();
      EXPECT_TRUE(records[0].contains(u"\tfiled\t京ICP备10000000号-0"_s))
          << records[0].toStdString();
      EXPECT_TRUE(records[1].startsWith(u"2\tn1.example\tfailed\t\t"_s))
          << records[1].toStdString();
      EXPECT_TRUE(records[1].contains(u"kept asking to wait"_s)) << records[1].toStdString();
      EXPECT_TRUE(records[2].contains(u"\tfiled\t京ICP备10000002号-2"_s))
          << records[2].toStdString();
      EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    }
    {
      // Three answers, then nothing but the kind's block reply.
      StandinProcess site = Standin(kind.kind, {u"--block-from"_s, u"5"_s});
      const QByteArray ini = "Sites=" + QByteArray(kind.site) + "\n" +
                             ReadmeDescription(QString::fromLatin1(kind.site), site.Port());
      QFile list(home_.path() + u"/forty.txt"_s);
      ASSERT_TRUE(list.open(QIODevice::WriteOnly));
      list.write(names_.mid(0, 40).join(u'\n').toUtf8() + '\n');
      list.close();
      const ProgramRun run = Cli(ini, shortWaits + QStringList{list.fileName()});
      const QStringList records = Records(run.out);
      ASSERT_EQ(records.size(), 40) << run.err.toStdString();
      int answered = 0;
      for (const QString& record : records) {
        const QString status = record.section(u'\t', 2, 2);
        if (status == u"filed"_s || status == u"not-filed"_s) ++answered;
      }
      // The first request of a site that wants one is its first request, not a lookup's.
      EXPECT_LE(answered, 4) << records.join(u'\n').toStdString();
      EXPECT_GE(answered, 2) << records.join(u'\n').toStdString();
      EXPECT_NE(run.exitCode, 0);
    }
  }
}

// A description whose markers find nothing on the site's pages: the run's warning names the
// site and the key that does not fit, besides a site that may be blocking.
TEST_F(SiteKindsEndToEndTest, AWarningOfPagesWithoutAnswersNamesTheDescriptionsKey) {
  StandinProcess site = Standin("cookie-html");
  QByteArray ini = "Sites=cookie\n" + ReadmeDescription(u"cookie"_s, site.Port());
  ini.replace("DetailsMarker=\"<h3>", "DetailsMarker=\"<h2>");
  QFile list(home_.path() + u"/some.txt"_s);
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  // Filed names only: a not-filed page, read by its own text, is an answer.
  QStringList filed;
  for (int i = 0; filed.size() < 25; ++i) {
    if (i % 3 != 1 && i % 50 != 7) filed.append(names_[i]);
  }
  list.write(filed.join(u'\n').toUtf8() + '\n');
  list.close();
  const ProgramRun run = Cli(ini, {list.fileName()});
  EXPECT_TRUE(
      run.err.contains("the site may be blocking (--control-domain lets the run check "
                       "it), or the description of site cookie does not fit its pages "
                       "(its DetailsMarker)"))
      << run.err.toStdString();
}

}  // namespace
}  // namespace corvand
