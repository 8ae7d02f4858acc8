// The window's start as a user meets it: the installed program and a harness that starts the
// application the same way, in environments the tests make.
#include "loopback_site.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLibraryInfo>
#include <QMap>
#include <QTemporaryDir>

namespace corvand {
namespace {

using namespace Qt::StringLiterals;
using test::LoopbackSite;
using test::ProgramRun;
using test::RunProgram;
using test::SiteStep;

// The harness's "name=value" lines; a name seen twice keeps its values in order.
QMultiMap<QString, QString> Reported(const ProgramRun& run) {
  QMultiMap<QString, QString> values;
  for (const QByteArray& line : run.out.split('\n')) {
    const qsizetype equals = line.indexOf('=');
    if (equals > 0) {
      values.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
  }
  return values;
}

class WindowStartTest : public ::testing::Test {
 protected:
  QProcessEnvironment Offscreen() {
    QProcessEnvironment env = test::CleanEnvironment(home_.path());
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    return env;
  }
  ProgramRun Start(const QProcessEnvironment& env, const QStringList& args = {}) {
    const ProgramRun run = RunProgram(QString::fromUtf8(CORVAND_WINDOW_START_PATH), args, env);
    EXPECT_FALSE(run.crashed) << run.err.toStdString();
    return run;
  }
  void WriteSettings(const QByteArray& ini) { test::WriteSettings(home_.path(), ini); }
  QString SettingsFile() const { return test::SettingsFileIn(home_.path()); }

  QTemporaryDir home_;
};

TEST_F(WindowStartTest, QtsOwnArgumentsChangeNothing) {
  LoopbackSite site;
  QProcessEnvironment env = Offscreen();
  env.insert(u"CORVAND_LOOKUP_BASE_URL"_s, site.BaseUrl());

  const ProgramRun run = Start(env, {u"-reverse"_s, u"-qwindowtitle"_s, u"Other"_s,
                                     u"-qwindowgeometry"_s, u"300x200+10+10"_s, u"a.txt"_s});

  const auto reported = Reported(run);
  EXPECT_EQ(reported.value(u"title"_s), u"Corvand1.01.20140828"_s);
  EXPECT_EQ(reported.value(u"direction"_s), u"ltr"_s);
  EXPECT_EQ(reported.value(u"size"_s), u"696x473"_s);
  EXPECT_EQ(reported.value(u"exit"_s), u"0"_s);
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
}

TEST_F(WindowStartTest, TheWindowIsAnnouncedAsAWindow) {
  LoopbackSite site;
  QProcessEnvironment env = Offscreen();
  env.insert(u"CORVAND_LOOKUP_BASE_URL"_s, site.BaseUrl());
  EXPECT_EQ(Reported(Start(env)).value(u"role"_s), u"window"_s);
}

TEST_F(WindowStartTest, QtsDialogTextsAreChineseWhenItsTranslationsAreInstalled) {
  const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!QFile::exists(translations + u"/qtbase_zh_CN.qm"_s)) {
    GTEST_SKIP() << "Qt's Chinese translations are not installed";
  }
  LoopbackSite site;
  QProcessEnvironment env = Offscreen();
  env.insert(u"CORVAND_LOOKUP_BASE_URL"_s, site.BaseUrl());
  // Whatever the user's language, the window is Chinese and so are Qt's texts in it.
  env.insert(u"LANG"_s, u"C"_s);
  env.insert(u"LANGUAGE"_s, u"en"_s);

  const auto reported = Reported(Start(env));

  EXPECT_EQ(reported.value(u"ok"_s), u"确定"_s);
  EXPECT_TRUE(reported.value(u"menu"_s).contains(u"复制"_s))
      << reported.value(u"menu"_s).toStdString();
  EXPECT_TRUE(reported.value(u"menu"_s).contains(u"粘贴"_s))
      << reported.value(u"menu"_s).toStdString();
}

// The site in the settings is the site asked: from the file, from the variable before the
// file, through the file's proxy.
TEST_F(WindowStartTest, TheLookupGoesWhereTheSettingsSay) {
  LoopbackSite site;
  LoopbackSite proxy;
  const test::RefusingPort nowhere;
  const QByteArray nowhereUrl =
      "http://127.0.0.1:" + QByteArray::number(nowhere.Port()) + "/search/";
  const struct {
    const char* name;
    QByteArray ini;
    QString variable;  // empty: not set
    const LoopbackSite* asked;
    QByteArray requestLine;
  } rows[] = {
      {"the file",
       "[General]\nLookupBaseUrl=" + site.BaseUrl().toUtf8() + "\n",
       {},
       &site,
       "GET /search/a.example HTTP/1.1\r\n"},
      {"the variable before the file", "[General]\nLookupBaseUrl=" + nowhereUrl + "\n",
       site.BaseUrl(), &site, "GET /search/a.example HTTP/1.1\r\n"},
      {"the file's proxy",
       "[General]\nLookupBaseUrl=http://icp.invalid/search/\nProxy=http://127.0.0.1:" +
           QByteArray::number(proxy.Port()) + "\n",
       {},
       &proxy,
       "GET http://icp.invalid/search/a.example HTTP/1.1\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteSettings(row.ini);
    QProcessEnvironment env = Offscreen();
    if (!row.variable.isEmpty()) env.insert(u"CORVAND_LOOKUP_BASE_URL"_s, row.variable);
    const qsizetype before = row.asked->Requests().size();

    const ProgramRun run = Start(env);

    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    ASSERT_EQ(row.asked->Requests().size(), before + 1);
    EXPECT_TRUE(row.asked->Requests().last().startsWith(row.requestLine))
        << row.asked->Requests().last().toStdString();
  }
}

TEST_F(WindowStartTest, ABadSettingStopsTheStartWithABoxThatNamesItsSource) {
  LoopbackSite site;
  const struct {
    const char* name;
    QByteArray ini;  // empty: no file
    QString variable;
    QStringList mentions;
  } rows[] = {
      {"the variable",
       "[General]\nLookupBaseUrl=" + site.BaseUrl().toUtf8() + "\n",
       u"ftp://icp.example/search/"_s,
       {u"The environment variable CORVAND_LOOKUP_BASE_URL"_s, u"ftp://icp.example/search/"_s}},
      {"the file's address",
       "[General]\nLookupBaseUrl=http://icp.example:0/search/\n",
       {},
       {u"LookupBaseUrl in "_s + SettingsFile(), u"http://icp.example:0/search/"_s}},
      {"the file's proxy",
       "[General]\nLookupBaseUrl=" + site.BaseUrl().toUtf8() + "\nProxy=ftp://p.example:21\n",
       {},
       {u"Proxy in "_s + SettingsFile(), u"ftp://p.example:21"_s}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteSettings(row.ini);
    QProcessEnvironment env = Offscreen();
    if (!row.variable.isEmpty()) env.insert(u"CORVAND_LOOKUP_BASE_URL"_s, row.variable);

    const ProgramRun run = Start(env);

    EXPECT_EQ(run.exitCode, 1);
    const auto reported = Reported(run);
    EXPECT_FALSE(reported.contains(u"title"_s)) << "the window was shown";
    ASSERT_EQ(reported.values(u"box"_s).size(), 1) << run.out.toStdString();
    for (const QString& part : row.mentions) {
      EXPECT_TRUE(reported.value(u"box"_s).contains(part))
          << reported.value(u"box"_s).toStdString() << " lacks " << part.toStdString();
    }
  }
  EXPECT_EQ(site.Connections(), 0);
}

// The installed program, started where there is no display: one line, status 1, no abort.
TEST(WindowWithoutDisplayTest, SaysSoInOneLineInsteadOfAborting) {
  QTemporaryDir home;
  const struct {
    const char* name;
    const char* variable;  // set in the program's environment; null: nothing
    const char* value;
  } rows[] = {
      {"no display and no platform chosen", nullptr, nullptr},
      {"the X11 platform chosen", "QT_QPA_PLATFORM", "xcb"},
      {"an X11 display that is not there", "DISPLAY", ":97"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    QProcessEnvironment env = test::CleanEnvironment(home.path());
    if (row.variable) env.insert(QString::fromLatin1(row.variable), QString::fromLatin1(row.value));

    const ProgramRun run = RunProgram(QString::fromUtf8(CORVAND_WINDOW_PATH), {}, env);

    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith("corvand: cannot open the window: ")) << run.err.toStdString();
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.endsWith('\n'));
    EXPECT_TRUE(run.out.isEmpty());
  }
}

}  // namespace
}  // namespace corvand
