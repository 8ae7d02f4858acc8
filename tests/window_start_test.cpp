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

// A file named on the command line is imported as the import button imports it (the desktop
// entry opens a list this way); Qt sees none of the arguments, "--" included.
TEST_F(WindowStartTest, AFileOnTheCommandLineIsImportedAtStart) {
  LoopbackSite site;
  QProcessEnvironment env = Offscreen();
  env.insert(u"CORVAND_LOOKUP_BASE_URL"_s, site.BaseUrl());
  const QString list = home_.filePath(u"-reverse.txt"_s);
  QFile file(list);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // UTF-16 with its mark, which only the import's decoding reads right.
  const char16_t text[] = u"\uFEFFb.example\r\n中文.example";
  file.write(reinterpret_cast<const char*>(text), sizeof text - sizeof text[0]);
  file.close();

  const ProgramRun run = Start(env, {u"--"_s, list});

  const auto reported = Reported(run);
  EXPECT_EQ(reported.value(u"list"_s), u"b.example|中文.example"_s);
  EXPECT_EQ(reported.value(u"file"_s), list);
  EXPECT_EQ(reported.value(u"title"_s), u"Corvand1.01.20140828"_s);
  EXPECT_EQ(reported.value(u"direction"_s), u"ltr"_s);
  EXPECT_EQ(reported.value(u"size"_s), u"696x473"_s);
  EXPECT_FALSE(reported.contains(u"box"_s));
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
}

TEST_F(WindowStartTest, AFileThatCannotBeImportedIsSaidInABoxAndTheWindowOpens) {
  LoopbackSite site;
  QProcessEnvironment env = Offscreen();
  env.insert(u"CORVAND_LOOKUP_BASE_URL"_s, site.BaseUrl());
  const QString missing = home_.filePath(u"missing.txt"_s);

  const ProgramRun run = Start(env, {missing});

  const auto reported = Reported(run);
  EXPECT_EQ(reported.value(u"file"_s), missing);
  EXPECT_EQ(reported.value(u"list"_s), QString());
  ASSERT_EQ(reported.values(u"box"_s).size(), 1) << run.out.toStdString();
  EXPECT_TRUE(reported.value(u"box"_s).contains(missing)) << run.out.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
}

// Help and version are answered at once, with no display and no window; an option the window
// does not know is refused, so Qt's own (-reverse, -qwindowtitle) never change the window.
TEST(WindowCommandLineTest, AnswersAndRefusalsComeWithoutAWindow) {
  QTemporaryDir home;
  const struct {
    const char* name;
    QStringList args;
    int exitCode;
    QByteArray out;  // the start of standard output
    QByteArray err;  // the start of standard error
  } rows[] = {
      {"--version", {u"--version"_s}, 0, "corvand 1.01.20140828\n", ""},
      {"-v", {u"-v"_s}, 0, "corvand 1.01.20140828\n", ""},
      {"--help", {u"--help"_s}, 0, "usage: corvand [FILE]\n", ""},
      {"-h after a file", {u"a.txt"_s, u"-h"_s}, 0, "usage: corvand [FILE]\n", ""},
      {"Qt's own option", {u"-reverse"_s}, 2, "", "corvand: unknown option -reverse\n"},
      {"an unknown option", {u"--workers"_s, u"2"_s}, 2, "", "corvand: unknown option --workers\n"},
      {"two files",
       {u"a.txt"_s, u"b.txt"_s},
       2,
       "",
       "corvand: one domain list file at a time, not 2\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // No display at all: a window would fail to open, with status 1.
    const ProgramRun run = RunProgram(QString::fromUtf8(CORVAND_WINDOW_PATH), row.args,
                                      test::CleanEnvironment(home.path()));
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(row.out)) << run.out.toStdString();
    EXPECT_TRUE(run.err.startsWith(row.err)) << run.err.toStdString();
    if (row.exitCode == 2) {
      EXPECT_TRUE(run.err.contains("corvand --help"));
    }
  }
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

// The window takes the addresses corvand-cli takes: an https one opens it. Nothing listens
// there, so the lookup fails at once and the box names the address.
TEST_F(WindowStartTest, AnHttpsAddressIsTakenAsTheCommandLineTakesIt) {
  const test::RefusingPort nowhere;
  const QString address = u"https://127.0.0.1:%1/search/"_s.arg(nowhere.Port());
  QProcessEnvironment env = Offscreen();
  env.insert(u"CORVAND_LOOKUP_BASE_URL"_s, address);
  const ProgramRun run = Start(env);
  const auto reported = Reported(run);
  EXPECT_EQ(reported.value(u"title"_s), u"Corvand1.01.20140828"_s);
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  ASSERT_EQ(reported.values(u"box"_s).size(), 1) << run.out.toStdString();
  EXPECT_TRUE(reported.value(u"box"_s).contains(u"查询网站地址："_s + address))
      << reported.value(u"box"_s).toStdString();
  EXPECT_TRUE(reported.value(u"box"_s).contains(u"请修改环境变量 CORVAND_LOOKUP_BASE_URL"_s))
      << reported.value(u"box"_s).toStdString();
}

// The box is in Chinese, as the rest of the window; standard error has the same in English,
// always, for whoever started the window from a terminal or a script.
TEST_F(WindowStartTest, ABadSettingStopsTheStartWithABoxThatNamesItsSource) {
  LoopbackSite site;
  const struct {
    const char* name;
    QByteArray ini;  // empty: no file
    QString variable;
    QStringList mentions;
    QByteArray err;
  } rows[] = {
      {"the variable",
       "[General]\nLookupBaseUrl=" + site.BaseUrl().toUtf8() + "\n",
       u"ftp://icp.example/search/"_s,
       {u"无法使用查询网站地址：环境变量 CORVAND_LOOKUP_BASE_URL 是“ftp://icp.example/search/”。"_s},
       "corvand: the environment variable CORVAND_LOOKUP_BASE_URL is "
       "\"ftp://icp.example/search/\""},
      {"the file's address",
       "[General]\nLookupBaseUrl=http://icp.example:0/search/\n",
       {},
       {u"设置文件 "_s + SettingsFile() + u" 中的 LookupBaseUrl 是“http://icp.example:0/search/”"_s,
        u"请改正后重新启动 Corvand。"_s},
       "corvand: LookupBaseUrl in " + SettingsFile().toUtf8()},
      {"the file's proxy",
       "[General]\nLookupBaseUrl=" + site.BaseUrl().toUtf8() + "\nProxy=ftp://p.example:21\n",
       {},
       {u"无法使用代理服务器地址：设置文件 "_s + SettingsFile() +
        u" 中的 Proxy 是“ftp://p.example:21”。"_s},
       "corvand: Proxy in " + SettingsFile().toUtf8()},
      {"the file's history",
       "[General]\nLookupBaseUrl=" + site.BaseUrl().toUtf8() + "\nHistory=yes\n",
       {},
       {u"设置文件中的历史记录设置无法使用"_s,
        u"设置文件 "_s + SettingsFile() + u" 中的 History 是 \"yes\"，只能是 on 或 off"_s},
       "corvand: History in " + SettingsFile().toUtf8() + " is \"yes\""},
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
    EXPECT_TRUE(run.err.contains(row.err)) << run.err.toStdString();
  }
  EXPECT_EQ(site.Connections(), 0);
}

// The installed program where no one can see a box: it says why on standard error and ends.
TEST_F(WindowStartTest, OffscreenABadSettingIsSaidOnStandardErrorAndNothingWaits) {
  WriteSettings("[General]\nLookupBaseUrl=ftp://icp.example/search/\n");
  const ProgramRun run =
      RunProgram(QString::fromUtf8(CORVAND_WINDOW_PATH), {}, Offscreen(), /*guardMs=*/30'000);
  EXPECT_FALSE(run.crashed);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.contains("corvand: LookupBaseUrl in " + SettingsFile().toUtf8() +
                               " is \"ftp://icp.example/search/\""))
      << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(u"无法使用查询网站地址"_s.toUtf8())) << run.err.toStdString();
}

// History=on keeps the window's answers where corvand-cli keeps its own by default, and MaxAge
// takes them from there with no request; without History=on the window keeps nothing.
TEST_F(WindowStartTest, HistoryOnKeepsTheAnswersWhereTheCommandLineKeepsThem) {
  LoopbackSite site([](const QByteArray&) {
    return SiteStep::Reply(LoopbackSite::OkReply(
        u"<html><body><table><tr><td><b>详细信息</b></td><td><a href=\"/icp/1.html\" "
        u"target=\"_blank\">京ICP备12345678号</a></td></tr></table></body></html>"_s.toUtf8()));
  });
  const QByteArray address = "LookupBaseUrl=" + site.BaseUrl().toUtf8() + "\n";
  const QString history = home_.filePath(u"data/corvand/history.sqlite"_s);
  const struct {
    const char* name;
    QByteArray more;
    bool kept;
    qsizetype requests;  // in all, after this start
  } starts[] = {
      {"no history", "", false, 1},
      {"off", "History=off\n", false, 2},
      {"on", "History=on\n", true, 3},
      {"on, taking answers younger than an hour", "History=on\nMaxAge=1h\n", true, 3},
  };
  for (const auto& start : starts) {
    SCOPED_TRACE(start.name);
    WriteSettings(address + start.more);
    const ProgramRun run = Start(Offscreen());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // A cached answer reads as any other.
    EXPECT_EQ(Reported(run).values(u"result"_s), QStringList{u"a.example  京ICP备12345678号"_s});
    EXPECT_EQ(QFile::exists(history), start.kept);
    EXPECT_EQ(site.Requests().size(), start.requests);
    EXPECT_FALSE(Reported(run).contains(u"box"_s)) << run.out.toStdString();
    EXPECT_FALSE(run.err.contains("unknown key")) << run.err.toStdString();
  }
}

TEST_F(WindowStartTest, UnknownSettingsAreNamedOnStandardErrorAndTheWindowOpens) {
  LoopbackSite site;
  WriteSettings("LookupBaseURL=http://elsewhere.example/\nLookupBaseUrl=" +
                site.BaseUrl().toUtf8() + "\n[Corvand]\nProxy=http://p.example:1\n");
  const ProgramRun run = Start(Offscreen());
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  const QByteArray file = SettingsFile().toUtf8();
  EXPECT_TRUE(run.err.contains("corvand: warning: " + file +
                               ":1: unknown key \"LookupBaseURL\" (did you mean "
                               "\"LookupBaseUrl\"?); it is ignored\n"))
      << run.err.toStdString();
  EXPECT_TRUE(run.err.contains("corvand: warning: " + file + ":3: unknown section [Corvand]"))
      << run.err.toStdString();
  EXPECT_TRUE(run.err.contains("corvand: warning: " + file + ":4: Proxy under [Corvand]"))
      << run.err.toStdString();
  EXPECT_EQ(site.Requests().size(), 1);
}

// One version everywhere, and it is the one the window's caption shows.
TEST(VersionTest, EveryProgramAndTheAppStreamDataGiveTheCaptionsVersion) {
  const QByteArray version = "1.01.20140828";
  QTemporaryDir home;
  const struct {
    const char* program;
    const char* name;
  } rows[] = {
      {CORVAND_WINDOW_PATH, "corvand"},
      {CORVAND_CLI_PATH, "corvand-cli"},
      {CORVAND_STANDIN_PATH, "corvand-standin-site"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramRun run = RunProgram(QString::fromUtf8(row.program), {u"--version"_s},
                                      test::CleanEnvironment(home.path()));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QByteArray(row.name) + ' ' + version + '\n');
  }
  QFile metainfo(QString::fromUtf8(CORVAND_METAINFO_PATH));
  ASSERT_TRUE(metainfo.open(QIODevice::ReadOnly));
  EXPECT_TRUE(metainfo.readAll().contains("<release version=\"" + version + "\""));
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
