// The lookup site and the proxy chosen at start: which source wins, and that a bad value is an
// error naming its source instead of a quiet fall back to the next one.
#include "sites/site_settings.h"

#include "qt_printers.h"
#include "temp_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <optional>

namespace corvand {
namespace {

using namespace Qt::StringLiterals;

const QString kBuilt = u"http://127.0.0.1:8964/search/"_s;

struct Row {
  const char* name;
  std::optional<QString> option;    // --base-url
  std::optional<QString> variable;  // CORVAND_LOOKUP_BASE_URL
  std::optional<QByteArray> file;   // the settings file's bytes; nullopt: no file
  std::optional<QString> proxyOption = std::nullopt;
  // What comes out: a URL's host, port, path and proxy, or an error with these parts.
  QByteArray host = {};
  int port = 0;
  QString path = {};
  QByteArray proxy = {};
  QStringList errorMentions = {};
};

class SiteSettingsTest : public test::TempDirTest {
 protected:
  SiteSources Sources(const Row& row) {
    SiteSources sources;
    sources.baseUrlOption = row.option;
    sources.proxyOption = row.proxyOption;
    sources.baseUrlVariable = row.variable;
    sources.settingsFile = dir.filePath(u"corvand.ini"_s);
    QFile::remove(sources.settingsFile);
    if (row.file) Write(u"corvand.ini"_s, *row.file);
    sources.buildDefault = kBuilt;
    return sources;
  }

  void Check(const Row& row) {
    SCOPED_TRACE(row.name);
    const SiteSources sources = Sources(row);
    const SiteChoice choice = ChooseSite(sources);
    if (!row.errorMentions.isEmpty()) {
      EXPECT_FALSE(choice.endpoint.has_value());
      for (QString part : row.errorMentions) {
        part.replace(u"<file>"_s, sources.settingsFile);
        EXPECT_TRUE(choice.error.contains(part))
            << choice.error.toStdString() << " lacks " << part.toStdString();
      }
      return;
    }
    ASSERT_TRUE(choice.endpoint.has_value()) << choice.error.toStdString();
    EXPECT_EQ(choice.endpoint->host, row.host);
    EXPECT_EQ(choice.endpoint->port, row.port);
    EXPECT_EQ(choice.endpoint->path, row.path);
    EXPECT_EQ(choice.endpoint->proxy, row.proxy);
  }
};

TEST_F(SiteSettingsTest, TheFirstSourceThatHasTheAddressWins) {
  const QByteArray fileSite = "[General]\nLookupBaseUrl=http://file.example/search/\n";
  const Row rows[] = {
      {.name = "nothing set: the build's address",
       .option = {},
       .variable = {},
       .file = {},
       .host = "127.0.0.1",
       .port = 8964,
       .path = u"/search/"_s},
      {.name = "a file without the key",
       .option = {},
       .variable = {},
       .file = "[General]\nOther=1\n",
       .host = "127.0.0.1",
       .port = 8964,
       .path = u"/search/"_s},
      {.name = "an empty file",
       .option = {},
       .variable = {},
       .file = "",
       .host = "127.0.0.1",
       .port = 8964,
       .path = u"/search/"_s},
      {.name = "the file",
       .option = {},
       .variable = {},
       .file = fileSite,
       .host = "file.example",
       .port = 80,
       .path = u"/search/"_s},
      {.name = "the key without a section",
       .option = {},
       .variable = {},
       .file = "LookupBaseUrl=http://file.example:81/q/\n",
       .host = "file.example",
       .port = 81,
       .path = u"/q/"_s},
      {.name = "a quoted value keeps its comma",
       .option = {},
       .variable = {},
       .file = "[General]\nLookupBaseUrl=\"http://file.example/s?a=1,2&d=\"\n",
       .host = "file.example",
       .port = 80,
       .path = u"/s?a=1,2&d="_s},
      {.name = "the environment before the file",
       .option = {},
       .variable = u"http://env.example:8080/search/"_s,
       .file = fileSite,
       .host = "env.example",
       .port = 8080,
       .path = u"/search/"_s},
      {.name = "the command line before the environment",
       .option = u"http://cli.example/search/"_s,
       .variable = u"http://env.example/search/"_s,
       .file = fileSite,
       .host = "cli.example",
       .port = 80,
       .path = u"/search/"_s},
      {.name = "https, in the window as on the command line",
       .option = {},
       .variable = u"https://env.example/search/"_s,
       .file = {},
       .host = "env.example",
       .port = 443,
       .path = u"/search/"_s},
      // Only the source that is used is read: a bad value beneath it does not matter.
      {.name = "a bad file beneath a good variable",
       .option = {},
       .variable = u"http://env.example/search/"_s,
       .file = "[General]\nLookupBaseUrl=ftp://file.example/\n",
       .host = "env.example",
       .port = 80,
       .path = u"/search/"_s},
  };
  for (const Row& row : rows) Check(row);
}

TEST_F(SiteSettingsTest, ABadValueIsAnErrorThatNamesWhereItCameFrom) {
  const QByteArray goodFile = "[General]\nLookupBaseUrl=http://file.example/search/\n";
  const Row rows[] = {
      {.name = "variable with another scheme",
       .option = {},
       .variable = u"ftp://env.example/"_s,
       .file = goodFile,
       .errorMentions = {u"environment variable CORVAND_LOOKUP_BASE_URL"_s,
                         u"ftp://env.example/"_s}},
      {.name = "variable set but empty",
       .option = {},
       .variable = u""_s,
       .file = goodFile,
       .errorMentions = {u"CORVAND_LOOKUP_BASE_URL is empty"_s}},
      {.name = "the file's https address with a port of 0",
       .option = {},
       .variable = {},
       .file = "[General]\nLookupBaseUrl=https://file.example:0/s/\n",
       .errorMentions = {u"LookupBaseUrl in <file>"_s, u"an http:// or https:// address"_s}},
      {.name = "port 0",
       .option = {},
       .variable = {},
       .file = "[General]\nLookupBaseUrl=http://file.example:0/search/\n",
       .errorMentions = {u"LookupBaseUrl in <file>"_s, u"http://file.example:0/search/"_s}},
      {.name = "port 65536",
       .option = {},
       .variable = {},
       .file = "[General]\nLookupBaseUrl=http://file.example:65536/search/\n",
       .errorMentions = {u"LookupBaseUrl in <file>"_s, u"65536"_s}},
      {.name = "user info",
       .option = {},
       .variable = {},
       .file = "[General]\nLookupBaseUrl=http://me@file.example/search/\n",
       .errorMentions = {u"LookupBaseUrl in <file>"_s}},
      {.name = "IPv6 literal",
       .option = {},
       .variable = {},
       .file = "[General]\nLookupBaseUrl=http://[::1]:8964/search/\n",
       .errorMentions = {u"LookupBaseUrl in <file>"_s}},
      {.name = "empty in the file",
       .option = {},
       .variable = {},
       .file = "[General]\nLookupBaseUrl=\n",
       .errorMentions = {u"LookupBaseUrl in <file> is empty"_s}},
      {.name = "an unquoted comma makes a list",
       .option = {},
       .variable = {},
       .file = "[General]\nLookupBaseUrl=http://file.example/s?a=1,2\n",
       .errorMentions = {u"LookupBaseUrl in <file>"_s, u"double quotes"_s}},
      {.name = "the command line",
       .option = u"http://cli.example:99999/"_s,
       .variable = {},
       .file = {},
       .errorMentions = {u"--base-url takes"_s, u"99999"_s}},
      {.name = "a # in the variable says why",
       .option = {},
       .variable = u"http://env.example/#/search/"_s,
       .file = {},
       .errorMentions = {u"CORVAND_LOOKUP_BASE_URL is \"http://env.example/#/search/\""_s,
                         u"cannot hold a \"#\": the domain is appended"_s}},
      {.name = "a # in the file says why",
       .option = {},
       .variable = {},
       .file = "[General]\nLookupBaseUrl=http://file.example/search/#\n",
       .errorMentions = {u"LookupBaseUrl in <file>"_s, u"cannot hold a \"#\""_s}},
      {.name = "a # on the command line says why",
       .option = u"http://cli.example/#"_s,
       .variable = {},
       .file = {},
       .errorMentions = {u"--base-url cannot hold a \"#\": the domain is appended"_s}},
  };
  for (const Row& row : rows) Check(row);
}

// A message quotes a value as the records escape text: a terminal is never sent the control
// characters a variable or a file holds, and a huge value gives a short message.
TEST_F(SiteSettingsTest, AValueAnErrorQuotesIsEscapedAndCutShort) {
  const QString huge = u"http://"_s + QString(100'000, u'a') + u"/\x1b"_s;
  const Row rows[] = {
      {.name = "escape sequences in the variable",
       .option = {},
       .variable = u"http://a\x1b]0;x\x07"
                   "b/\u009b"_s,
       .file = {},
       .errorMentions = {u"\"http://a\\x1b]0;x\\x07b/\\u009b\""_s}},
      {.name = "a line break in the file's quoted value",
       .option = {},
       .variable = {},
       .file = "[General]\nLookupBaseUrl=\"http://a\\nb/\"\n",
       .errorMentions = {u"\"http://a\\nb/\""_s}},
      {.name = "a huge value",
       .option = {},
       .variable = huge,
       .file = {},
       .errorMentions = {u"\"http://aaaa"_s, u"aaa…\""_s}},
  };
  for (const Row& row : rows) {
    Check(row);
    const SiteChoice choice = ChooseSite(Sources(row));
    for (const QChar c : choice.error) {
      EXPECT_FALSE(c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
          << row.name << ": " << choice.error.toStdString();
    }
    EXPECT_LT(choice.error.size(), 400) << row.name;
  }
}

// The file holds the proxy as well as the address, so it is read even when the address comes
// from elsewhere; going on past a file that cannot be read would guess at the proxy.
TEST_F(SiteSettingsTest, ASettingsFileThatCannotBeReadIsAnError) {
  ASSERT_TRUE(QDir(dir.path()).mkdir(u"corvand.ini"_s));
  const struct {
    const char* name;
    std::optional<QString> option;
    std::optional<QString> variable;
  } rows[] = {
      {"the address from the file", {}, {}},
      {"the address from --base-url", u"http://cli.example/search/"_s, {}},
      {"the address from the environment", {}, u"http://env.example/search/"_s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SiteSources sources;
    sources.settingsFile = dir.filePath(u"corvand.ini"_s);
    sources.buildDefault = kBuilt;
    sources.baseUrlOption = row.option;
    sources.baseUrlVariable = row.variable;

    const SiteChoice choice = ChooseSite(sources);

    EXPECT_FALSE(choice.endpoint.has_value());
    EXPECT_TRUE(choice.error.contains(sources.settingsFile)) << choice.error.toStdString();
    EXPECT_TRUE(choice.error.contains(u"cannot be read"_s)) << choice.error.toStdString();
  }
}

TEST_F(SiteSettingsTest, AProxyOnlyWhenAskedFor) {
  const QByteArray fileProxy = "[General]\nProxy=socks5h://127.0.0.1:1080\n";
  const Row rows[] = {
      {.name = "none",
       .option = {},
       .variable = {},
       .file = {},
       .host = "127.0.0.1",
       .port = 8964,
       .path = u"/search/"_s,
       .proxy = ""},
      {.name = "from the file",
       .option = {},
       .variable = {},
       .file = fileProxy,
       .host = "127.0.0.1",
       .port = 8964,
       .path = u"/search/"_s,
       .proxy = "socks5h://127.0.0.1:1080"},
      {.name = "scheme in capitals, trailing slash",
       .option = {},
       .variable = {},
       .file = "[General]\nProxy=HTTP://proxy.example:3128/\n",
       .host = "127.0.0.1",
       .port = 8964,
       .path = u"/search/"_s,
       .proxy = "http://proxy.example:3128"},
      {.name = "the command line before the file",
       .option = {},
       .variable = {},
       .file = fileProxy,
       .proxyOption = u"socks5://10.0.0.1:9050"_s,
       .host = "127.0.0.1",
       .port = 8964,
       .path = u"/search/"_s,
       .proxy = "socks5://10.0.0.1:9050"},
      {.name = "an empty option goes direct",
       .option = {},
       .variable = {},
       .file = fileProxy,
       .proxyOption = u""_s,
       .host = "127.0.0.1",
       .port = 8964,
       .path = u"/search/"_s,
       .proxy = ""},
      {.name = "an empty setting goes direct",
       .option = {},
       .variable = {},
       .file = "[General]\nProxy=\n",
       .host = "127.0.0.1",
       .port = 8964,
       .path = u"/search/"_s,
       .proxy = ""},
  };
  for (const Row& row : rows) Check(row);
}

TEST_F(SiteSettingsTest, ABadProxyIsAnErrorThatNamesWhereItCameFrom) {
  const struct {
    const char* name;
    QString value;
    QString shown;  // what the error quotes; empty: the value itself
  } values[] = {
      {"ftp", u"ftp://proxy.example:21"_s, {}},
      {"socks4", u"socks4://proxy.example:1080"_s, {}},
      {"no scheme", u"proxy.example:3128"_s, {}},
      {"credentials, the password hidden", u"http://me:secret@proxy.example:3128"_s,
       u"\"http://me:***@proxy.example:3128\""_s},
      {"credentials with an @ in the password", u"socks5://me:s@cr/et@proxy.example:1080"_s,
       u"\"socks5://me:***@proxy.example:1080\""_s},
      {"credentials without a scheme", u"me:secret@proxy.example:3128"_s,
       u"\"me:***@proxy.example:3128\""_s},
      {"a path", u"http://proxy.example:3128/x"_s, {}},
      {"port 0", u"http://proxy.example:0"_s, {}},
      {"port 65536", u"http://proxy.example:65536"_s, {}},
      {"no host", u"http://:3128"_s, {}},
      {"IPv6 literal", u"http://[::1]:3128"_s, {}},
      {"a blank", u"http://proxy example:3128"_s, {}},
      {"no port, said so", u"https://proxy.example"_s, u"names no port"_s},
      {"no port after a slash", u"socks5h://proxy.example/"_s, u"names no port"_s},
  };
  for (const auto& value : values) {
    const QString shown = value.shown.isEmpty() ? value.value : value.shown;
    const QByteArray file = "[General]\nProxy=\"" + value.value.toUtf8() + "\"\n";
    const Row fromFile{.name = value.name,
                       .option = {},
                       .variable = {},
                       .file = file,
                       .errorMentions = {u"Proxy in <file>"_s, shown}};
    const Row fromOption{.name = value.name,
                         .option = {},
                         .variable = {},
                         .file = {},
                         .proxyOption = value.value,
                         .errorMentions = {u"--proxy"_s, shown}};
    for (const Row& row : {fromFile, fromOption}) {
      Check(row);
      EXPECT_FALSE(ChooseSite(Sources(row)).error.contains(u"secret"_s)) << value.name;
    }
  }
}

// The window words the choice itself, in Chinese: it gets the parts as well as the English.
TEST_F(SiteSettingsTest, TheChoiceComesInPartsAsWell) {
  const struct {
    const char* name;
    std::optional<QString> variable;
    std::optional<QByteArray> file;
    SiteProblem problem;
    SettingSource source;
    QString key;
    QString value;
  } rows[] = {
      {"the build's address",
       {},
       {},
       SiteProblem::None,
       SettingSource::Build,
       u"LookupBaseUrl"_s,
       kBuilt},
      {"the file's address",
       {},
       "LookupBaseUrl=https://file.example/s/\n",
       SiteProblem::None,
       SettingSource::SettingsFile,
       u"LookupBaseUrl"_s,
       u"https://file.example/s/"_s},
      {"a bad variable",
       u"ftp://env.example/"_s,
       {},
       SiteProblem::BadBaseUrl,
       SettingSource::Environment,
       u"LookupBaseUrl"_s,
       u"ftp://env.example/"_s},
      {"a bad address in the file",
       {},
       "LookupBaseUrl=http://file.example:0/\n",
       SiteProblem::BadBaseUrl,
       SettingSource::SettingsFile,
       u"LookupBaseUrl"_s,
       u"http://file.example:0/"_s},
      {"a proxy with a password, which is not repeated",
       {},
       "Proxy=http://me:secret@proxy.example:3128\n",
       SiteProblem::BadProxy,
       SettingSource::SettingsFile,
       u"Proxy"_s,
       u"http://me:***@proxy.example:3128"_s},
      {"a list where one address belongs",
       {},
       "LookupBaseUrl=http://file.example/s?a=1,2\n",
       SiteProblem::NotOneValue,
       SettingSource::SettingsFile,
       u"LookupBaseUrl"_s,
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A file of its own for each row: Qt keeps a file it has read, and one of the same size
    // and time may not be read again.
    SiteSources sources;
    sources.baseUrlVariable = row.variable;
    sources.settingsFile = dir.filePath(QString::fromLatin1(row.name) + u".ini"_s);
    if (row.file) Write(QString::fromLatin1(row.name) + u".ini"_s, *row.file);
    sources.buildDefault = kBuilt;
    const SiteChoice choice = ChooseSite(sources);
    EXPECT_EQ(choice.endpoint.has_value(), row.problem == SiteProblem::None);
    EXPECT_EQ(choice.problem, row.problem);
    EXPECT_EQ(choice.source, row.source);
    EXPECT_EQ(choice.key, row.key);
    EXPECT_EQ(choice.value, row.value);
    EXPECT_EQ(choice.settingsFile, sources.settingsFile);
  }
}

struct UnknownRow {
  const char* name;
  QByteArray ini;
  QList<UnknownSetting> unknown;
};

TEST(UnknownSettingsTest, FindsTheKeysAndSectionsTheReaderSkips) {
  using Kind = UnknownSetting::Kind;
  const QString general = u"General"_s;
  const UnknownRow rows[] = {
      {"known keys only", "LookupBaseUrl=http://a/\nProxy=\n[General]\nProxy=x\n", {}},
      {"comments, blanks, indentation and CR LF",
       "; LookupBaseURL=x\r\n\r\n  LookupBaseUrl = http://a/ \r\n",
       {}},
      {"the header in any case, with blanks", "[ general ]\nLookupBaseUrl=http://a/\n", {}},
      {"a key in the wrong case",
       "\nLookupBaseURL=http://a/\n",
       {{Kind::Key, 2, general, u"LookupBaseURL"_s, u"LookupBaseUrl"_s}}},
      {"an unknown key", "Proxies=x\n", {{Kind::Key, 1, general, u"Proxies"_s, {}}}},
      {"a hash is no comment", "#Proxy=x\n", {{Kind::Key, 1, general, u"#Proxy"_s, {}}}},
      {"escapes undone before comparing",
       "Pro%78y=x\nLookup%42aseUrl=http://a/\nPro%58y=\n",
       {{Kind::Key, 3, general, u"ProXy"_s, u"Proxy"_s}}},
      {"a key with a group of its own",
       "General/Proxy=x\n",
       {{Kind::Key, 1, general, u"General/Proxy"_s, {}}}},
      {"a value going on over the next line",
       "Proxy=a\\\nLookupBaseURL=not a key\nOther=1\n",
       {{Kind::Key, 3, general, u"Other"_s, {}}}},
      {"described sites, one with a key no site has",
       "Sites=m,builtin\n[site.m]\nBaseUrl=http://m/\nDetailsMarker=x\nCharset=GBK\nReferer=x\n",
       {{Kind::Key, 6, u"site.m"_s, u"Referer"_s, {}}}},
      {"the fetch policy's settings, one in the wrong case",
       "DelayMs=2000\nRetries=2\nMaxWaitS=300\nGiveUpAfterS=600\nControlDomain=a.example\n"
       "DelayMS=1\n",
       {{Kind::Key, 6, general, u"DelayMS"_s, u"DelayMs"_s}}},
      {"an unknown section and a known key under it",
       "[Corvand]\nLookupBaseUrl=http://a/\nOther=1\n[General]\nProxy=\n",
       {{Kind::Section, 1, u"Corvand"_s, {}, {}},
        {Kind::KeyOfGeneral, 2, u"Corvand"_s, u"LookupBaseUrl"_s, {}}}},
  };
  for (const UnknownRow& row : rows) {
    SCOPED_TRACE(row.name);
    const QList<UnknownSetting> found = FindUnknownSettings(row.ini);
    ASSERT_EQ(found.size(), row.unknown.size());
    for (qsizetype i = 0; i < found.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(found[i].kind, row.unknown[i].kind);
      EXPECT_EQ(found[i].line, row.unknown[i].line);
      EXPECT_EQ(found[i].section, row.unknown[i].section);
      EXPECT_EQ(found[i].key, row.unknown[i].key);
      EXPECT_EQ(found[i].nearest, row.unknown[i].nearest);
    }
  }
}

// Later settings come as a group of sections, one per site: a pattern in the list of known
// settings takes them all.
TEST(UnknownSettingsTest, EveryKnownSettingIsTakenWhereItBelongs) {
  for (const KnownSetting& known : kKnownSettings) {
    QString section = known.section.toString();
    section.replace(u".*"_s, u".example"_s);
    const QByteArray ini = "[" + section.toUtf8() + "]\n" + known.key.toUtf8() + "=x\n";
    EXPECT_TRUE(FindUnknownSettings(ini).isEmpty()) << ini.toStdString();
  }
}

TEST_F(SiteSettingsTest, TheWarningsNameTheFileAndTheLine) {
  const QString path =
      Write(u"corvand.ini"_s, "; settings\nLookupBaseURL=http://a/\n[Site]\nProxy=x\n");
  EXPECT_EQ(SettingsFileWarnings(path),
            (QStringList{path + u":2: unknown key \"LookupBaseURL\" (did you mean "
                                u"\"LookupBaseUrl\"?); it is ignored"_s,
                         path + u":3: unknown section [Site]; the keys under it are ignored"_s,
                         path + u":4: Proxy under [Site] is ignored; it belongs before any "
                                u"section header or under [General]"_s}));
  EXPECT_TRUE(SettingsFileWarnings(dir.filePath(u"missing.ini"_s)).isEmpty());
}

// The build runs this check on its own address; it must take exactly what the window takes at
// start, the edges that once slipped through included.
// The window's fetch policy settings beside LookupBaseUrl: each one not there keeps its
// default, and a bad one is an error naming the file and the key.
TEST_F(SiteSettingsTest, TheFetchPolicysSettings) {
  const struct {
    const char* name;
    QByteArray file;
    QString error;  // empty: read
  } cases[] = {
      {"none", "LookupBaseUrl=http://a.example/search/\n", {}},
      {"all of them",
       "DelayMs=1500\nRetries=3\nMaxWaitS=60\nGiveUpAfterS=0\nControlDomain=filed.example\n",
       {}},
      {"a sign", "Retries=+3\n",
       u"Retries in <file> is \"+3\", which is not a whole number from 0 to 10"_s},
      {"too many retries", "Retries=11\n", u"Retries in <file>"_s},
      {"a unit", "DelayMs=2s\n", u"DelayMs in <file> is \"2s\""_s},
      {"a wait over a day", "MaxWaitS=86401\n", u"from 0 to 86400"_s},
      {"a budget as a list", "GiveUpAfterS=1,2\n", u"GiveUpAfterS in <file> is not a single"_s},
      {"an empty control domain", "ControlDomain=\n", u"ControlDomain in <file> is \"\""_s},
      {"a control domain with a blank", "ControlDomain=\"a b\"\n", u"which is not a domain"_s},
      {"the bounds themselves", "Retries=10\nMaxWaitS=86400\nGiveUpAfterS=604800\n", {}},
  };
  int n = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // A file of its own each: QSettings keeps what it read of a file by its name.
    const QString path = Write(u"policy%1.ini"_s.arg(++n), row.file);
    const PolicySettings settings = ReadPolicySettings(path);
    QString error = row.error;
    error.replace(u"<file>"_s, path);
    if (!error.isEmpty()) {
      EXPECT_TRUE(settings.error.contains(error)) << settings.error.toStdString();
      continue;
    }
    EXPECT_TRUE(settings.error.isEmpty()) << settings.error.toStdString();
    if (row.file.contains("Retries=10")) {
      EXPECT_EQ(settings.retries, 10);
      EXPECT_EQ(settings.maxWaitS, 86400);
      EXPECT_EQ(settings.giveUpAfterS, 604800);
    } else if (row.file.contains("DelayMs")) {
      EXPECT_EQ(settings.delayMs, 1500);
      EXPECT_EQ(settings.retries, 3);
      EXPECT_EQ(settings.maxWaitS, 60);
      EXPECT_EQ(settings.giveUpAfterS, 0);
      EXPECT_EQ(settings.controlDomain, u"filed.example"_s);
    } else {
      EXPECT_FALSE(settings.delayMs || settings.retries || settings.maxWaitS ||
                   settings.giveUpAfterS || settings.controlDomain);
    }
  }
  EXPECT_TRUE(ReadPolicySettings(dir.filePath(u"missing.ini"_s)).error.isEmpty())
      << "no file, no settings: the defaults";
}

// History and MaxAge, the window's history beside the other settings: off and no cached answer
// unless the file says so, and a value the command line would refuse is refused here too.
TEST_F(SiteSettingsTest, TheWindowsHistorySettings) {
  using std::chrono::hours;
  const struct {
    const char* name;
    QByteArray file;
    bool on;
    std::optional<std::chrono::seconds> maxAge;
    QString error;  // empty: read
  } cases[] = {
      {"neither", "DelayMs=10\n", false, {}, {}},
      {"on", "History=on\n", true, {}, {}},
      {"on in capitals", "History=ON\n", true, {}, {}},
      {"off", "History=off\n", false, {}, {}},
      {"on with an age", "History=on\nMaxAge=12h\n", true, hours(12), {}},
      {"a week", "History=on\nMaxAge=1w\n", true, hours(7 * 24), {}},
      {"yes",
       "History=yes\n",
       false,
       {},
       u"History in <file> is \"yes\", which is not on or off"_s},
      {"empty", "History=\n", false, {}, u"History in <file> is \"\""_s},
      {"as a list", "History=on,off\n", false, {}, u"History in <file> is not a single"_s},
      {"an age without its unit",
       "History=on\nMaxAge=12\n",
       false,
       {},
       u"MaxAge in <file>: \"12\" is no length of time: the unit is missing"_s},
      {"a fraction", "History=on\nMaxAge=1.5h\n", false, {}, u"not a whole number"_s},
      {"an age past ten years", "History=on\nMaxAge=600w\n", false, {}, u"ten years"_s},
      {"an age without the history",
       "MaxAge=12h\n",
       false,
       {},
       u"MaxAge in <file> takes its answers from the history, which needs History=on"_s},
      {"an age with the history off", "History=off\nMaxAge=12h\n", false, {}, u"History=on"_s},
  };
  int n = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const QString path = Write(u"history%1.ini"_s.arg(++n), row.file);
    const WindowHistorySettings settings = ReadWindowHistorySettings(path);
    QString error = row.error;
    error.replace(u"<file>"_s, path);
    if (!error.isEmpty()) {
      EXPECT_TRUE(settings.error.contains(error)) << settings.error.toStdString();
      continue;
    }
    EXPECT_TRUE(settings.error.isEmpty()) << settings.error.toStdString();
    EXPECT_EQ(settings.on, row.on);
    EXPECT_EQ(settings.maxAge, row.maxAge);
  }
  const WindowHistorySettings none = ReadWindowHistorySettings(dir.filePath(u"missing.ini"_s));
  EXPECT_TRUE(none.error.isEmpty() && !none.on && !none.maxAge);
}

TEST(BaseUrlCheckTest, TheBuildRefusesExactlyWhatTheWindowRefuses) {
  const struct {
    const char* name;
    QString url;
    bool taken;
  } rows[] = {
      {"the stand-in site", u"http://127.0.0.1:8964/search/"_s, true},
      {"a host name, no port", u"http://icp.example/search/"_s, true},
      {"scheme in capitals", u"HTTP://icp.example:65535/search/"_s, true},
      {"port 0", u"http://127.0.0.1:0/search/"_s, false},
      {"port 65536", u"http://127.0.0.1:65536/search/"_s, false},
      {"user info", u"http://me@icp.example/search/"_s, false},
      {"IPv6 literal", u"http://[::1]:8964/search/"_s, false},
      {"https", u"https://icp.example/search/"_s, true},
      {"no host", u"http:///search/"_s, false},
      {"a blank", u"http://icp.example/se arch/"_s, false},
      {"not a URL", u"icp.example/search/"_s, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SiteSources sources;
    sources.buildDefault = row.url;
    const bool takenAtStart = ChooseSite(sources).endpoint.has_value();

    QProcess check;
    check.start(QString::fromUtf8(CORVAND_BASE_URL_CHECK), {row.url});
    ASSERT_TRUE(check.waitForFinished(30'000));

    EXPECT_EQ(takenAtStart, row.taken);
    EXPECT_EQ(check.exitCode() == 0, row.taken) << check.readAllStandardError().toStdString();
  }
}

}  // namespace
}  // namespace corvand
