#include "sites/site_settings.h"

#include "history/duration.h"
#include "sites/site_descriptions.h"
#include "text/quoted_text.h"

#include <corvand/config.h>

#include <QFileInfo>
#include <QSettings>
#include <QVariant>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

// A value read from one place, with that place named the way an error message names it.
struct Found {
  QString value;
  QString origin;  // "--base-url", "the environment variable ...", "LookupBaseUrl in <file>"
  bool option = false;
  SettingSource source = SettingSource::Build;
};

struct FileValues {
  std::optional<QString> baseUrl;
  std::optional<QString> proxy;
  QString error;
  SiteProblem problem = SiteProblem::None;
  QString key;  // for NotOneValue
};

// QSettings turns an unquoted comma into a list and reads "@..." as a typed value; a setting
// that did not come back as one text was not written as the address it was meant to be.
std::optional<QString> TextValue(const QSettings& file, QStringView key, const QString& path,
                                 FileValues& values) {
  const QVariant value = file.value(key.toString());
  if (!value.isValid()) return std::nullopt;
  if (value.typeId() != QMetaType::QString) {
    if (values.error.isEmpty()) {
      values.error = u"%1 in %2 is not a single address; write it in double quotes"_s.arg(
          key, EscapedControls(path));
      values.problem = SiteProblem::NotOneValue;
      values.key = key.toString();
    }
    return std::nullopt;
  }
  return value.toString();
}

// A fetch policy setting as one text; a list or a typed value is refused as TextValue does.
std::optional<QString> PolicyText(const QSettings& file, QStringView key, const QString& path,
                                  QString& error) {
  const QVariant value = file.value(key.toString());
  if (!value.isValid()) return std::nullopt;
  if (value.typeId() != QMetaType::QString) {
    error = u"%1 in %2 is not a single value; write it in double quotes"_s.arg(
        key, EscapedControls(path));
    return std::nullopt;
  }
  return value.toString();
}

FileValues ReadSettingsFile(const QString& path) {
  FileValues values;
  if (path.isEmpty() || !QFileInfo::exists(path)) return values;
  const QFileInfo info(path);
  if (!info.isFile() || !info.isReadable()) {
    values.error = u"the settings file %1 cannot be read"_s.arg(EscapedControls(path));
    values.problem = SiteProblem::UnreadableFile;
    return values;
  }
  const QSettings file(path, QSettings::IniFormat);
  switch (file.status()) {
    case QSettings::NoError:
      break;
    case QSettings::AccessError:
      values.error = u"the settings file %1 cannot be read"_s.arg(EscapedControls(path));
      values.problem = SiteProblem::UnreadableFile;
      return values;
    case QSettings::FormatError:
      values.error = u"the settings file %1 is not a valid INI file"_s.arg(EscapedControls(path));
      values.problem = SiteProblem::NotIniFile;
      return values;
  }
  values.baseUrl = TextValue(file, kBaseUrlKey, path, values);
  values.proxy = TextValue(file, kProxyKey, path, values);
  return values;
}

// A value as an error text quotes it: a password in it hidden, control characters escaped,
// and a long one cut short.
QString QuotedValue(const QString& value) {
  return QuotedText(WithoutPassword(value));
}

constexpr QStringView kHashWhy =
    u"the domain is appended to the address, and nothing after a \"#\" reaches the site";

QString BaseUrlError(const Found& found) {
  if (found.value.contains(u'#')) {
    if (found.option) {
      return u"%1 cannot hold a \"#\": %2, not %3"_s.arg(found.origin, kHashWhy,
                                                         QuotedValue(found.value));
    }
    return u"%1 is %2, which cannot hold a \"#\": %3"_s.arg(found.origin, QuotedValue(found.value),
                                                            kHashWhy);
  }
  const QString wanted =
      u"an http:// or https:// address with a host name and, if any, a port from 1 to 65535"_s;
  if (found.option)
    return u"%1 takes %2, not %3"_s.arg(found.origin, wanted, QuotedValue(found.value));
  if (found.value.isEmpty()) return u"%1 is empty; it must be %2"_s.arg(found.origin, wanted);
  return u"%1 is %2, which is not %3"_s.arg(found.origin, QuotedValue(found.value), wanted);
}

// Everything of a proxy address but its port: the port is what it lacks, when all else holds.
bool LacksOnlyAPort(QStringView url) {
  const qsizetype schemeEnd = url.indexOf(u"://");
  if (schemeEnd <= 0) return false;
  QStringView authority = url.mid(schemeEnd + 3);
  if (authority.endsWith(u'/')) authority.chop(1);
  return !authority.isEmpty() && !authority.contains(u':') &&
         ParseProxyUrl(url.left(schemeEnd + 3).toString() + authority.toString() + u":1"_s)
             .has_value();
}

QString ProxyError(const Found& found) {
  if (LacksOnlyAPort(found.value)) {
    // libcurl would pick 1080 for any scheme, which is seldom where an HTTP proxy listens.
    return u"%1 is %2, which names no port; a proxy has no default port here, so write "
           "scheme://host:port"_s.arg(found.origin, QuotedValue(found.value));
  }
  const QString wanted =
      u"a proxy address scheme://host:port with the scheme http, https, socks5 or socks5h "
      "and no credentials"_s;
  if (found.option)
    return u"%1 takes %2, not %3"_s.arg(found.origin, wanted, QuotedValue(found.value));
  return u"%1 is %2, which is not %3"_s.arg(found.origin, QuotedValue(found.value), wanted);
}

QString FileOrigin(QStringView key, const QString& path) {
  return u"%1 in %2"_s.arg(key, EscapedControls(path));
}

QString BuiltInSource(const SiteChoice& choice) {
  if (choice.origin.isEmpty()) return u"the built-in markers and address"_s;
  return u"the built-in markers, the address from "_s + choice.origin;
}

// scheme://user:password@host -> scheme://user:***@host, for a value shown back to the user.
QString WithoutPassword(const QString& url) {
  const qsizetype schemeEnd = url.indexOf(u"://");
  const qsizetype start = schemeEnd < 0 ? 0 : schemeEnd + 3;
  qsizetype end = start;
  while (end < url.size() && url.at(end) != u'/' && url.at(end) != u'?' && url.at(end) != u'#') {
    ++end;
  }
  const qsizetype at = url.lastIndexOf(u'@', end - 1);
  if (at < start) return url;
  const qsizetype colon = url.indexOf(u':', start);
  if (colon < 0 || colon > at) return url;
  return url.left(colon + 1) + u"***"_s + url.mid(at);
}

SiteChoice Refused(SiteProblem problem, QString error, const Found& found, QStringView key,
                   const QString& settingsFile) {
  SiteChoice choice;
  choice.problem = problem;
  choice.error = std::move(error);
  choice.source = found.source;
  choice.key = key.toString();
  choice.value = key == kProxyKey ? WithoutPassword(found.value) : found.value;
  choice.settingsFile = settingsFile;
  return choice;
}

}  // namespace

QString WithoutPassword(const QString& url) {
  const qsizetype schemeEnd = url.indexOf(u"://");
  const qsizetype start = schemeEnd >= 0 ? schemeEnd + 3 : 0;
  // The last "@" and the first ":" before it: a password may hold any character, "/" and "@"
  // included, and hiding too much of a mistyped address does no harm.
  const qsizetype at = url.lastIndexOf(u'@');
  const qsizetype colon = url.indexOf(u':', start);
  if (at < start || colon < 0 || colon > at) return url;
  return url.left(colon + 1) + u"***"_s + url.mid(at);
}

QString UserSettingsFilePath() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, u"corvand"_s, u"corvand"_s)
      .fileName();
}

SiteSources ProcessSiteSources() {
  SiteSources sources;
  const QString variable = kBaseUrlVariable.toString();
  if (qEnvironmentVariableIsSet(variable.toLatin1().constData())) {
    sources.baseUrlVariable = qEnvironmentVariable(variable.toLatin1().constData());
  }
  sources.settingsFile = UserSettingsFilePath();
  sources.buildDefault = QString::fromUtf8(config::kLookupBaseUrl);
  return sources;
}

std::optional<QByteArray> ParseProxyUrl(QStringView url) {
  const qsizetype schemeEnd = url.indexOf(u"://");
  if (schemeEnd <= 0) return std::nullopt;
  const QString scheme = url.left(schemeEnd).toString().toLower();
  if (scheme != u"http" && scheme != u"https" && scheme != u"socks5" && scheme != u"socks5h") {
    return std::nullopt;
  }
  QStringView authority = url.mid(schemeEnd + 3);
  if (authority.endsWith(u'/')) authority.chop(1);
  const qsizetype colon = authority.lastIndexOf(u':');
  if (colon < 0 || !ParsePort(authority.mid(colon + 1))) return std::nullopt;
  const QStringView host = authority.left(colon);
  if (host.isEmpty() || !std::all_of(host.begin(), host.end(), IsHostChar)) return std::nullopt;
  return (scheme + u"://"_s + authority.toString()).toLatin1();
}

SiteChoice ChooseSite(const SiteSources& sources) {
  const FileValues file = ReadSettingsFile(sources.settingsFile);
  const Found fromFile{{}, {}, false, SettingSource::SettingsFile};
  auto fileRefused = [&] {
    // The file holds the proxy too; going direct past an unreadable file would be a guess.
    return Refused(file.problem, file.error, fromFile, file.key, sources.settingsFile);
  };

  Found base;
  if (sources.baseUrlOption) {
    base = {*sources.baseUrlOption, u"--base-url"_s, true, SettingSource::CommandLine};
  } else if (sources.baseUrlVariable) {
    base = {*sources.baseUrlVariable, u"the environment variable "_s + kBaseUrlVariable.toString(),
            false, SettingSource::Environment};
  } else if (!file.error.isEmpty()) {
    return fileRefused();
  } else if (file.baseUrl) {
    base = {*file.baseUrl, FileOrigin(kBaseUrlKey, sources.settingsFile), false,
            SettingSource::SettingsFile};
  } else {
    base = {sources.buildDefault, u"the built-in lookup site address"_s, false,
            SettingSource::Build};
  }
  std::optional<LookupEndpoint> endpoint = ParseLookupBaseUrl(base.value);
  if (!endpoint) {
    return Refused(SiteProblem::BadBaseUrl, BaseUrlError(base), base, kBaseUrlKey,
                   sources.settingsFile);
  }

  std::optional<Found> proxy;
  if (sources.proxyOption) {
    proxy = Found{*sources.proxyOption, u"--proxy"_s, true, SettingSource::CommandLine};
  } else if (!file.error.isEmpty()) {
    return fileRefused();
  } else if (file.proxy) {
    proxy = Found{*file.proxy, FileOrigin(kProxyKey, sources.settingsFile), false,
                  SettingSource::SettingsFile};
  }
  if (proxy && !proxy->value.isEmpty()) {
    const std::optional<QByteArray> proxyUrl = ParseProxyUrl(proxy->value);
    if (!proxyUrl) {
      return Refused(SiteProblem::BadProxy, ProxyError(*proxy), *proxy, kProxyKey,
                     sources.settingsFile);
    }
    endpoint->proxy = *proxyUrl;
  }
  SiteChoice choice;
  choice.endpoint = std::move(endpoint);
  choice.source = base.source;
  choice.key = kBaseUrlKey.toString();
  choice.value = base.value;
  choice.settingsFile = sources.settingsFile;
  // The build's own address needs no word on where it came from.
  if (base.source != SettingSource::Build) choice.origin = base.origin;
  return choice;
}

SitesChoice ChooseSites(const SiteSources& sources) {
  SitesChoice chosen;
  SiteChoice builtIn = ChooseSite(sources);
  if (!builtIn.endpoint) {
    chosen.error = builtIn.error;
    return chosen;
  }
  const QString path = sources.sitesFile.value_or(sources.settingsFile);
  if (sources.sitesFile && !QFileInfo(path).isFile()) {
    chosen.error = u"--sites-file: there is no file %1"_s.arg(EscapedControls(path));
    return chosen;
  }
  SiteDescriptions described = ReadSiteDescriptions(path);
  if (!described.ok()) {
    chosen.error = described.error;
    return chosen;
  }

  chosen.fileDescribesSites =
      sources.sitesFile || !described.sites.isEmpty() || described.order.has_value();

  QStringList order;
  if (!sources.siteOptions.isEmpty()) {
    order = sources.siteOptions;
  } else if (described.order) {
    order = *described.order;
  } else if (sources.sitesFile) {
    chosen.error = u"--sites-file: %1 has no %2= list; name the sites to use with --site"_s.arg(
        EscapedControls(path), kSitesKey);
    return chosen;
  }
  if (order.isEmpty()) {
    chosen.sites.append(BuiltInSite(*builtIn.endpoint, BuiltInSource(builtIn)));
    return chosen;
  }

  QList<LookupSite> inForce;
  for (const QString& name : order) {
    const auto same = [&](const LookupSite& site) { return site.name == name; };
    if (std::any_of(inForce.begin(), inForce.end(), same)) {
      chosen.error = u"--site %1 is given twice"_s.arg(ShownText(name));
      return chosen;
    }
    if (name == kBuiltInSiteName) {
      inForce.append(BuiltInSite(*builtIn.endpoint, BuiltInSource(builtIn)));
      continue;
    }
    const LookupSite* site = described.Find(name);
    if (!site) {
      const QString where = path.isEmpty() ? u"no settings file"_s : EscapedControls(path);
      chosen.error =
          u"--site %1: no [%2%1] group in %3 describes it (the built-in site is %4)"_s.arg(
              ShownText(name), kSiteGroupPrefix, where, kBuiltInSiteName);
      return chosen;
    }
    inForce.append(*site);
    inForce.last().endpoint.proxy = builtIn.endpoint->proxy;
  }
  if (sources.baseUrlOption &&
      std::none_of(inForce.begin(), inForce.end(),
                   [](const LookupSite& site) { return site.BuiltIn(); })) {
    chosen.error =
        u"--base-url sets the built-in site's address, and the built-in site is not in force "
        "(the sites are %1)"_s.arg(order.join(u", "_s));
    return chosen;
  }
  chosen.sites = std::move(inForce);
  chosen.described = true;
  return chosen;
}

PolicySettings ReadPolicySettings(const QString& settingsFile) {
  PolicySettings settings;
  if (settingsFile.isEmpty() || !QFileInfo::exists(settingsFile)) return settings;
  const QSettings file(settingsFile, QSettings::IniFormat);
  if (file.status() != QSettings::NoError) {
    settings.error = u"the settings file %1 cannot be read"_s.arg(EscapedControls(settingsFile));
    return settings;
  }
  const struct {
    QStringView key;
    int most;
    std::optional<int>* target;
  } numbers[] = {
      {kDelayMsKey, kMostDelayMs, &settings.delayMs},
      {kRetriesKey, kMostRetries, &settings.retries},
      {kMaxWaitSKey, kMostMaxWaitS, &settings.maxWaitS},
      {kGiveUpAfterSKey, kMostGiveUpAfterS, &settings.giveUpAfterS},
  };
  for (const auto& number : numbers) {
    const std::optional<QString> text = PolicyText(file, number.key, settingsFile, settings.error);
    if (!settings.error.isEmpty()) return settings;
    if (!text) continue;
    // Whole decimal digits only: a sign, a blank or a unit would be a guess at what was meant.
    bool ok = !text->isEmpty() && std::all_of(text->cbegin(), text->cend(),
                                              [](QChar c) { return c >= u'0' && c <= u'9'; });
    const int value = ok ? text->toInt(&ok) : 0;
    if (!ok || value > number.most) {
      settings.error = u"%1 in %2 is %3, which is not a whole number from 0 to %4"_s.arg(
          number.key, EscapedControls(settingsFile), QuotedValue(*text),
          QString::number(number.most));
      return settings;
    }
    *number.target = value;
  }
  settings.controlDomain = PolicyText(file, kControlDomainKey, settingsFile, settings.error);
  if (!settings.error.isEmpty()) return settings;
  if (settings.controlDomain) {
    const QString& domain = *settings.controlDomain;
    const bool usable =
        !domain.isEmpty() && std::none_of(domain.cbegin(), domain.cend(), [](QChar c) {
          return c.isSpace() || c.category() == QChar::Other_Control;
        });
    if (!usable) {
      settings.error = u"%1 in %2 is %3, which is not a domain"_s.arg(
          kControlDomainKey, EscapedControls(settingsFile), QuotedValue(domain));
    }
  }
  return settings;
}

WindowHistorySettings ReadWindowHistorySettings(const QString& settingsFile) {
  WindowHistorySettings settings;
  if (settingsFile.isEmpty() || !QFileInfo::exists(settingsFile)) return settings;
  const QSettings file(settingsFile, QSettings::IniFormat);
  if (file.status() != QSettings::NoError) {
    settings.error = u"the settings file %1 cannot be read"_s.arg(EscapedControls(settingsFile));
    return settings;
  }
  const std::optional<QString> history =
      PolicyText(file, kHistoryKey, settingsFile, settings.error);
  if (!settings.error.isEmpty()) return settings;
  if (history) {
    // Two words only: a "1" or a "yes" would be a guess at what was meant.
    if (history->compare(u"on"_s, Qt::CaseInsensitive) == 0) {
      settings.on = true;
    } else if (history->compare(u"off"_s, Qt::CaseInsensitive) != 0) {
      settings.error = u"%1 in %2 is %3, which is not on or off"_s.arg(
          kHistoryKey, EscapedControls(settingsFile), QuotedValue(*history));
      return settings;
    }
  }
  const std::optional<QString> maxAge = PolicyText(file, kMaxAgeKey, settingsFile, settings.error);
  if (!settings.error.isEmpty() || !maxAge) return settings;
  const ParsedDuration parsed = ParseDuration(*maxAge);
  if (!parsed.value) {
    settings.error = u"%1 in %2: %3"_s.arg(kMaxAgeKey, EscapedControls(settingsFile),
                                           EscapedControls(parsed.error));
    return settings;
  }
  if (!settings.on) {
    settings.error = u"%1 in %2 takes its answers from the history, which needs %3=on"_s.arg(
        kMaxAgeKey, EscapedControls(settingsFile), kHistoryKey);
    return settings;
  }
  settings.maxAge = parsed.value;
  return settings;
}

QString DescribeBaseUrlSources(const SiteSources& sources) {
  if (sources.settingsFile.isEmpty()) return sources.buildDefault;
  return u"from the environment variable %1, else %2 in %3, else %4"_s.arg(
      kBaseUrlVariable, kBaseUrlKey, EscapedControls(sources.settingsFile), sources.buildDefault);
}

}  // namespace corvand
