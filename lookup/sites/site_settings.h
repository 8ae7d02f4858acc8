// Which lookup sites to ask, and through which proxy, chosen when the program starts. The build
// gives the built-in site's default address; a user overrides it without rebuilding, through
// the environment or the per-user settings file, and may describe other sites there (see
// site_descriptions.h). Nothing here is written back.
#pragma once

#include "sites/lookup_site.h"
#include "sites/settings_keys.h"
#include "wire/request.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <chrono>
#include <optional>

namespace corvand {

// The ranges the fetch policy's settings (settings_keys.h) take, in the settings file and as
// corvand-cli's options alike.
inline constexpr int kMostDelayMs = 3'600'000;  // an hour
inline constexpr int kMostRetries = 10;
inline constexpr int kMostMaxWaitS = 86'400;       // a day
inline constexpr int kMostGiveUpAfterS = 604'800;  // a week

// The per-user settings file: the INI file Qt assigns to organisation and application
// "corvand" in the user scope, ~/.config/corvand/corvand.ini on Linux ($XDG_CONFIG_HOME when
// set), %APPDATA%\corvand\corvand.ini on Windows.
QString UserSettingsFilePath();

// Everything a choice can come from, first match wins: the command line, the environment, the
// settings file, the build.
struct SiteSources {
  std::optional<QString> baseUrlOption;    // --base-url; the command line only
  std::optional<QString> proxyOption;      // --proxy; the command line only
  std::optional<QString> baseUrlVariable;  // CORVAND_LOOKUP_BASE_URL, when it is set
  QString settingsFile;                    // empty: no file; a file that is not there is empty
  QString buildDefault;                    // the address fixed when the program was built
  // Where the [site.NAME] groups and Sites= are read: --sites-file; else the settings file.
  std::optional<QString> sitesFile;
  QStringList siteOptions;  // --site, in order; empty: Sites= decides
};

// This process's sources: its environment, the user's settings file and the build's address.
SiteSources ProcessSiteSources();

// The scheme://host:port of a proxy, with the scheme http, https, socks5 or socks5h in any
// case and a trailing "/" allowed, as libcurl takes it; nullopt for anything else. Credentials
// are refused: they would sit in plain text in the settings file. So is an address without a
// port, for which libcurl would take 1080 whatever the scheme.
std::optional<QByteArray> ParseProxyUrl(QStringView url);

// The address with the password of its user info ("user:password@") as "***", for an error
// text that repeats what the user wrote.
QString WithoutPassword(const QString& url);

// Where a value came from.
enum class SettingSource { CommandLine, Environment, SettingsFile, Build };

// What stands in the way of a lookup site, for a front end that words it itself.
enum class SiteProblem {
  None,
  BadBaseUrl,      // the address is not an http:// or https:// address Corvand can use
  BadProxy,        // the proxy is not an address Corvand can use
  UnreadableFile,  // the settings file is there but cannot be read
  NotIniFile,      // the settings file is not an INI file
  NotOneValue,     // a value in the settings file came back as a list or a typed value
};

struct SiteChoice {
  std::optional<LookupEndpoint> endpoint;  // with its proxy; nullopt when a value is bad
  // Otherwise: what is wrong, naming where the value came from and quoting it (QuotedText),
  // its password hidden.
  QString error;
  // The same in parts. Chosen: the lookup address as written and where it came from. Refused:
  // the value in question (a proxy's password hidden), its key, and where it came from.
  SiteProblem problem = SiteProblem::None;
  SettingSource source = SettingSource::Build;
  QString key;  // kBaseUrlKey or kProxyKey
  QString value;
  QString settingsFile;  // the file looked at, whether or not it exists
  // Where the address came from: "--base-url", "LookupBaseUrl in FILE", ...; empty for the
  // build's own address.
  QString origin;
};

// Window and command line take the same addresses: http:// and https://, a request that is
// byte for byte the same inside TLS. A value that is there but bad is an error, never a reason
// to try the next source. An empty Proxy means a direct connection.
SiteChoice ChooseSite(const SiteSources& sources);

struct SitesChoice {
  QList<LookupSite> sites;  // in force, in order, each with the run's proxy; empty on an error
  // The sites came from a description (Sites= or --site): records and the window then name the
  // site that answered. Without one, the built-in site alone is in force, as it always was.
  bool described = false;
  // The file read (--sites-file, or the settings file) describes sites: [site.NAME] groups or
  // Sites=, in force or not. Advice on choosing a site then names --site, not --base-url.
  bool fileDescribesSites = false;
  QString error;  // what is wrong, naming the file, the group and the key, or the option
};

// The sites in force: those --site names, else those Sites= names, else the built-in site
// alone, at the address ChooseSite gives and through its proxy. Every [site.NAME] group of the
// file is checked, those not in force too, and "builtin" names the built-in site.
SitesChoice ChooseSites(const SiteSources& sources);

// The fetch policy's settings as the settings file gives them; one not there stays unset.
struct PolicySettings {
  std::optional<int> delayMs;
  std::optional<int> retries;
  std::optional<int> maxWaitS;
  std::optional<int> giveUpAfterS;
  std::optional<QString> controlDomain;
  QString error;  // what is wrong, naming the file and the key; empty when all is well
};
PolicySettings ReadPolicySettings(const QString& settingsFile);

// The window's history settings as the settings file gives them: History is "on" or "off"
// (off when not there), MaxAge a length of time as --max-age takes it, and only with
// History=on, as --max-age needs the history.
struct WindowHistorySettings {
  bool on = false;
  std::optional<std::chrono::seconds> maxAge;
  QString error;  // what is wrong, naming the file and the key; empty when all is well
};
WindowHistorySettings ReadWindowHistorySettings(const QString& settingsFile);

// The order in which the base address is looked for, in words, for help texts.
QString DescribeBaseUrlSources(const SiteSources& sources);

}  // namespace corvand
