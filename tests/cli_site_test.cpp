// corvand-cli's lookup site and proxy as a user sets them: the built program in environments
// the tests make, against loopback sites and a loopback proxy.
#include "loopback_site.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace corvand {
namespace {

using namespace Qt::StringLiterals;
using test::LoopbackSite;
using test::ProgramRun;
using test::RunProgram;

// Runs the built corvand-cli as a child through RunProgram, with an environment from
// CleanEnvironment rooted at a temporary home, a settings file written there, and a list file of
// one line, a.example, appended after each run's options. LoopbackSite objects record the requests
// and connections they receive, so a case can tell which base address was asked, whether a proxy
// carried the lookup, and that nothing connected when a setting was refused. Cases check that the
// command line wins over the environment variable, which wins over the file; that a bad value ends
// with status 2 and names its source; when a proxy is used; what the help names; the 1 MiB limit
// on a sites file; and the warning for an unknown key.
class CliSiteTest : public ::testing::Test {
 protected:
  // The list path goes last, after the case's options; a crash fails the case and prints standard
  // error.
  ProgramRun Run(const QProcessEnvironment& env, QStringList args) {
    args << list_;
    const ProgramRun run = RunProgram(QString::fromUtf8(CORVAND_CLI_PATH), args, env);
    EXPECT_FALSE(run.crashed) << run.err.toStdString();
    return run;
  }
  // Each call builds a fresh environment, so a variable inserted for one row never reaches the
  // next.
  QProcessEnvironment Environment() const { return test::CleanEnvironment(home_.path()); }
  // Rows call it before each run with their own content, so the file read is the one that row
  // describes.
  void WriteSettings(const QByteArray& ini) { test::WriteSettings(home_.path(), ini); }
  QString SettingsFile() const { return test::SettingsFileIn(home_.path()); }

  // Declared before list_, so it exists when list_'s initializer writes list.txt into it.
  QTemporaryDir home_;
  // Runs once per test object and returns the path even if the open fails; the EXPECT reports that
  // failure.
  QString list_ = [this] {
    const QString path = home_.filePath(u"list.txt"_s);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a.example\n");
    return path;
  }();
};

TEST_F(CliSiteTest, TheCommandLineThenTheVariableThenTheFile) {
  LoopbackSite fromOption;
  LoopbackSite fromVariable;
  LoopbackSite fromFile;
  // Each row adds one more source on top of the last: the file alone, then the variable too, then
  // the option too. asked points at the site that source names.
  const struct {
    const char* name;
    bool option;
    bool variable;
    const LoopbackSite* asked;
  } rows[] = {
      {"the file", false, false, &fromFile},
      {"the variable", false, true, &fromVariable},
      {"the command line", true, true, &fromOption},
  };
  // The file names fromFile in every row, so each row only adds what overrides it.
  WriteSettings("[General]\nLookupBaseUrl=" + fromFile.BaseUrl().toUtf8() + "\n");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    QProcessEnvironment env = Environment();
    if (row.variable) env.insert(u"CORVAND_LOOKUP_BASE_URL"_s, fromVariable.BaseUrl());
    QStringList args;
    if (row.option) args << u"--base-url"_s << fromOption.BaseUrl();
    // Counting from before the run checks this run's request alone, since the sites keep their
    // counts across rows.
    const qsizetype before = row.asked->Requests().size();

    const ProgramRun run = Run(env, args);

    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();  // the loopback site answers 404
    ASSERT_EQ(row.asked->Requests().size(), before + 1);
    // The request goes to the path under /search/ followed by the list's domain.
    EXPECT_TRUE(row.asked->Requests().last().startsWith("GET /search/a.example HTTP/1.1\r\n"));
  }
  // Three rows and three requests in all: no run asked a second site.
  EXPECT_EQ(
      fromOption.Requests().size() + fromVariable.Requests().size() + fromFile.Requests().size(),
      3);
}

TEST_F(CliSiteTest, ABadValueEndsWithStatus2AndNamesItsSource) {
  LoopbackSite site;
  const struct {
    const char* name;
    QByteArray ini;
    QString variable;  // empty: not set
    QStringList args;
    QStringList mentions;
  } rows[] = {
      {"the variable",
       "[General]\nLookupBaseUrl=" + site.BaseUrl().toUtf8() + "\n",
       u"http://me@icp.example/search/"_s,
       {},
       {u"environment variable CORVAND_LOOKUP_BASE_URL"_s, u"http://me@icp.example/search/"_s}},
      {"the file",
       "[General]\nLookupBaseUrl=http://icp.example:65536/search/\n",
       {},
       {},
       {u"LookupBaseUrl in "_s + SettingsFile()}},
      {"the file's proxy",
       "[General]\nProxy=socks4://p.example:1080\n",
       {},
       {u"--base-url"_s, site.BaseUrl()},
       {u"Proxy in "_s + SettingsFile()}},
      {"--proxy",
       "",
       {},
       {u"--base-url"_s, site.BaseUrl(), u"--proxy"_s, u"ftp://p:21"_s},
       {u"--proxy takes"_s, u"ftp://p:21"_s}},
  };
  // Each row sets a file, perhaps a variable and options, and expects status 2, nothing on
  // standard output, and every entry of mentions on standard error.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteSettings(row.ini);
    QProcessEnvironment env = Environment();
    // An empty variable field means the row leaves CORVAND_LOOKUP_BASE_URL unset.
    if (!row.variable.isEmpty()) env.insert(u"CORVAND_LOOKUP_BASE_URL"_s, row.variable);

    const ProgramRun run = Run(env, row.args);

    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty());
    for (const QString& part : row.mentions) {
      EXPECT_TRUE(QString::fromUtf8(run.err).contains(part))
          << run.err.toStdString() << " lacks " << part.toStdString();
    }
  }
  // No row connected to the site, not even the rows whose file or --base-url names it, because the
  // bad value ends the run first.
  EXPECT_EQ(site.Connections(), 0);
}

TEST_F(CliSiteTest, AProxyCarriesTheLookupOnlyWhenAskedFor) {
  LoopbackSite proxy;
  LoopbackSite site;
  // A loopback site acting as a proxy: it records whatever request it receives.
  const QString proxyUrl = u"http://127.0.0.1:"_s + QString::number(proxy.Port());
  const struct {
    const char* name;
    QByteArray ini;
    QStringList args;
    bool viaProxy;
  } rows[] = {
      {"--proxy", "", {u"--proxy"_s, proxyUrl}, true},
      {"the file's Proxy", "[General]\nProxy=" + proxyUrl.toUtf8() + "\n", {}, true},
      {"an empty --proxy over the file's",
       "[General]\nProxy=" + proxyUrl.toUtf8() + "\n",
       {u"--proxy"_s, u""_s},
       false},
      // The environment's proxy variables are not a request for a proxy.
      {"http_proxy alone", "", {}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteSettings(row.ini);
    QProcessEnvironment env = Environment();
    // Both proxy variables are set in every row, so only --proxy and the file's Proxy key decide
    // whether the proxy is used.
    env.insert(u"http_proxy"_s, proxyUrl);
    env.insert(u"ALL_PROXY"_s, proxyUrl);
    const qsizetype proxyBefore = proxy.Requests().size();
    const qsizetype siteBefore = site.Requests().size();

    const ProgramRun run = Run(env, QStringList{u"--base-url"_s, site.BaseUrl()} + row.args);

    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    // Exactly one of the two gets the lookup: the proxy when one was asked for, the site
    // otherwise.
    EXPECT_EQ(proxy.Requests().size(), proxyBefore + (row.viaProxy ? 1 : 0));
    EXPECT_EQ(site.Requests().size(), siteBefore + (row.viaProxy ? 0 : 1));
    if (row.viaProxy && proxy.Requests().size() > proxyBefore) {
      // A request through a proxy carries the whole address on its request line, the base URL
      // followed by the domain, not the path alone.
      EXPECT_TRUE(proxy.Requests().last().startsWith("GET " + site.BaseUrl().toUtf8() +
                                                     "a.example HTTP/1.1\r\n"))
          << proxy.Requests().last().toStdString();
    }
  }
}

TEST_F(CliSiteTest, TheHelpNamesTheVariableAndTheFile) {
  const ProgramRun run =
      RunProgram(QString::fromUtf8(CORVAND_CLI_PATH), {u"--help"_s}, Environment());
  // The help is wrapped to the terminal, a long path too.
  const QString help = QString::fromUtf8(run.out).remove(u' ').remove(u'\n');
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(help.contains(u"CORVAND_LOOKUP_BASE_URL"_s)) << help.toStdString();
  // Spaces are removed from the path as they were from the help, so a wrap inside the path still
  // matches.
  EXPECT_TRUE(help.contains(SettingsFile().remove(u' '))) << help.toStdString();
  EXPECT_TRUE(help.contains(u"--proxy"_s)) << help.toStdString();
}

// A --sites-file is refused at a byte over 1 MiB, before it is read whole: a big one once held
// four times its size in memory before anything was said.
TEST_F(CliSiteTest, ASitesFileOverOneMebibyteIsRefused) {
  LoopbackSite site;
  // A valid description of one site; in the first row it fills the start of the file.
  const QByteArray description = "Sites=mirror\n[site.mirror]\nBaseUrl=" + site.BaseUrl().toUtf8() +
                                 "\nDetailsMarker=d\nLinkOpenMarker=o\nLinkCloseMarker=c\n";
  // 1 MiB plus one byte: 1048576 + 1 = 1048577.
  const qsizetype over = (qsizetype{1} << 20) + 1;
  const struct {
    const char* name;
    QByteArray bytes;  // empty: a sparse file of `over` bytes
  } rows[] = {
      {"a description and comments",
       description + "; " + QByteArray(over - description.size() - 3, '-') + "\n"},
      {"sparse", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QString path = home_.filePath(u"sites.ini"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    if (row.bytes.isEmpty()) {
      // resize leaves a file of over bytes with nothing written; the program must refuse it by its
      // size alone.
      ASSERT_TRUE(file.resize(over));
    } else {
      ASSERT_EQ(file.write(row.bytes), over);
    }
    file.close();

    const ProgramRun run = Run(Environment(), {u"--sites-file"_s, path});

    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(QString::fromUtf8(run.err).startsWith(
        u"corvand-cli: the settings file "_s + path +
        u" is larger than 1 MiB, too large to be a settings file\n"_s))
        << run.err.toStdString();
  }
  // Neither row connected to the site named in the first row's description.
  EXPECT_EQ(site.Connections(), 0);
}

// A key the reader skips would leave the default address in force without a word.
TEST_F(CliSiteTest, UnknownSettingsAreNamedWithTheirLineEvenWhenQuiet) {
  LoopbackSite site;
  // "proxy" is lower case and sits on the file's third line, after [General] and LookupBaseUrl;
  // the warning names that line.
  WriteSettings("[General]\nLookupBaseUrl=" + site.BaseUrl().toUtf8() +
                "\nproxy=http://p.example:1\n");
  const QByteArray warning = "corvand-cli: warning: " + SettingsFile().toUtf8() +
                             ":3: unknown key \"proxy\" (did you mean \"Proxy\"?); it is ignored\n";

  const ProgramRun run = Run(Environment(), {});
  EXPECT_TRUE(run.err.startsWith(warning)) << run.err.toStdString();
  // The run goes on after the warning and uses the file's LookupBaseUrl.
  EXPECT_EQ(site.Requests().size(), 1);

  const ProgramRun quiet = Run(Environment(), {u"--quiet"_s});
  // --quiet drops the summary and the line per failure, but not this warning.
  EXPECT_EQ(quiet.err, warning) << "a warning, and nothing else";
}

}  // namespace
}  // namespace corvand
