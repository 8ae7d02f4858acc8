// Which lookup site to ask, and through which proxy, chosen when the program starts. The build
// gives the default address; a user overrides it without rebuilding, through the environment
// or the per-user settings file. Nothing here is written back.
#pragma once

#include "wire/request.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace corvand {

inline constexpr QStringView kBaseUrlVariable = u"CORVAND_LOOKUP_BASE_URL";
inline constexpr QStringView kBaseUrlKey = u"LookupBaseUrl";
inline constexpr QStringView kProxyKey = u"Proxy";

// The fetch policy's settings, read by the window (corvand-cli takes them as options), and the
// ranges they take in both.
inline constexpr QStringView kDelayMsKey = u"DelayMs";
inline constexpr QStringView kRetriesKey = u"Retries";
inline constexpr QStringView kMaxWaitSKey = u"MaxWaitS";
inline constexpr QStringView kGiveUpAfterSKey = u"GiveUpAfterS";
inline constexpr QStringView kControlDomainKey = u"ControlDomain";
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
};

// This process's sources: its environment, the user's settings file and the build's address.
SiteSources ProcessSiteSources();

// The scheme://host[:port] of a proxy, with the scheme http, https, socks5 or socks5h in any
// case and a trailing "/" allowed, as libcurl takes it; nullopt for anything else. Credentials
// are refused: they would sit in plain text in the settings file.
std::optional<QByteArray> ParseProxyUrl(QStringView url);

struct SiteChoice {
  std::optional<LookupEndpoint> endpoint;  // with its proxy; nullopt when a value is bad
  QString error;  // otherwise: what is wrong, naming where the value came from
};

// The window takes http only; the command line takes https too. A value that is there but bad
// is an error, never a reason to try the next source. An empty Proxy means a direct connection.
SiteChoice ChooseSite(const SiteSources& sources, bool allowHttps);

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

// The order in which the base address is looked for, in words, for help texts.
QString DescribeBaseUrlSources(const SiteSources& sources);

}  // namespace corvand
