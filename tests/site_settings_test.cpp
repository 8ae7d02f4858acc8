// The lookup site and the proxy chosen at start: which source wins, and that a bad value is an
// error naming its source instead of a quiet fall back to the next one.
#include "sites/site_settings.h"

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
  bool allowHttps = false;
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
    const SiteChoice choice = ChooseSite(sources, row.allowHttps);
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
       .allowHttps = true,
       .host = "cli.example",
       .port = 80,
       .path = u"/search/"_s},
      {.name = "https where the command line takes it",
       .option = {},
       .variable = u"https://env.example/search/"_s,
       .file = {},
       .allowHttps = true,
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
      {.name = "https in the window",
       .option = {},
       .variable = u"https://env.example/s/"_s,
       .file = {},
       .errorMentions = {u"CORVAND_LOOKUP_BASE_URL"_s, u"an http:// address"_s}},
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
       .allowHttps = true,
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
       .allowHttps = true,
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
    const SiteChoice choice = ChooseSite(Sources(row), false);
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

    const SiteChoice choice = ChooseSite(sources, true);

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
      EXPECT_FALSE(ChooseSite(Sources(row), false).error.contains(u"secret"_s)) << value.name;
    }
  }
}

// The build runs this check on its own address; it must take exactly what the window takes at
// start, the edges that once slipped through included.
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
      {"https", u"https://icp.example/search/"_s, false},
      {"no host", u"http:///search/"_s, false},
      {"a blank", u"http://icp.example/se arch/"_s, false},
      {"not a URL", u"icp.example/search/"_s, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SiteSources sources;
    sources.buildDefault = row.url;
    const bool takenAtStart = ChooseSite(sources, /*allowHttps=*/false).endpoint.has_value();

    QProcess check;
    check.start(QString::fromUtf8(CORVAND_BASE_URL_CHECK), {row.url});
    ASSERT_TRUE(check.waitForFinished(30'000));

    EXPECT_EQ(takenAtStart, row.taken);
    EXPECT_EQ(check.exitCode() == 0, row.taken) << check.readAllStandardError().toStdString();
  }
}

}  // namespace
}  // namespace corvand
