#include "sites/site_settings.h"

#include "sites/site_descriptions.h"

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
  bool build = false;  // the build's own address
};

struct FileValues {
  std::optional<QString> baseUrl;
  std::optional<QString> proxy;
  QString error;
};

// QSettings turns an unquoted comma into a list and reads "@..." as a typed value; a setting
// that did not come back as one text was not written as the address it was meant to be.
std::optional<QString> TextValue(const QSettings& file, QStringView key, const QString& path,
                                 QString& error) {
  const QVariant value = file.value(key.toString());
  if (!value.isValid()) return std::nullopt;
  if (value.typeId() != QMetaType::QString) {
    if (error.isEmpty()) {
      error = u"%1 in %2 is not a single address; write it in double quotes"_s.arg(key, path);
    }
    return std::nullopt;
  }
  return value.toString();
}

FileValues ReadSettingsFile(const QString& path) {
  FileValues values;
  if (path.isEmpty() || !QFileInfo::exists(path)) return values;
  const QFileInfo info(path);
  if (!info.isFile() || !info.isReadable()) {
    values.error = u"the settings file %1 cannot be read"_s.arg(path);
    return values;
  }
  const QSettings file(path, QSettings::IniFormat);
  switch (file.status()) {
    case QSettings::NoError:
      break;
    case QSettings::AccessError:
      values.error = u"the settings file %1 cannot be read"_s.arg(path);
      return values;
    case QSettings::FormatError:
      values.error = u"the settings file %1 is not a valid INI file"_s.arg(path);
      return values;
  }
  values.baseUrl = TextValue(file, kBaseUrlKey, path, values.error);
  values.proxy = TextValue(file, kProxyKey, path, values.error);
  return values;
}

QString QuotedValue(const QString& value) {
  return u'"' + value + u'"';
}

QString BaseUrlError(const Found& found, bool allowHttps) {
  const QString wanted =
      (allowHttps ? u"an http:// or https:// address"_s : u"an http:// address"_s) +
      u" with a host name and, if any, a port from 1 to 65535"_s;
  if (found.option)
    return u"%1 takes %2, not %3"_s.arg(found.origin, wanted, QuotedValue(found.value));
  if (found.value.isEmpty()) return u"%1 is empty; it must be %2"_s.arg(found.origin, wanted);
  return u"%1 is %2, which is not %3"_s.arg(found.origin, QuotedValue(found.value), wanted);
}

QString ProxyError(const Found& found) {
  const QString wanted =
      u"a proxy address scheme://host[:port] with the scheme http, https, socks5 or socks5h "
      "and no credentials"_s;
  if (found.option)
    return u"%1 takes %2, not %3"_s.arg(found.origin, wanted, QuotedValue(found.value));
  return u"%1 is %2, which is not %3"_s.arg(found.origin, QuotedValue(found.value), wanted);
}

QString FileOrigin(QStringView key, const QString& path) {
  return u"%1 in %2"_s.arg(key, path);
}

QString BuiltInSource(const SiteChoice& choice) {
  if (choice.origin.isEmpty()) return u"the built-in markers and address"_s;
  return u"the built-in markers, the address from "_s + choice.origin;
}

}  // namespace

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
  QStringView host = authority;
  const qsizetype colon = authority.lastIndexOf(u':');
  if (colon >= 0) {
    if (!ParsePort(authority.mid(colon + 1))) return std::nullopt;
    host = authority.left(colon);
  }
  if (host.isEmpty() || !std::all_of(host.begin(), host.end(), IsHostChar)) return std::nullopt;
  return (scheme + u"://"_s + authority.toString()).toLatin1();
}

SiteChoice ChooseSite(const SiteSources& sources, bool allowHttps) {
  SiteChoice choice;
  const FileValues file = ReadSettingsFile(sources.settingsFile);

  Found base;
  if (sources.baseUrlOption) {
    base = {*sources.baseUrlOption, u"--base-url"_s, true};
  } else if (sources.baseUrlVariable) {
    base = {*sources.baseUrlVariable, u"the environment variable "_s + kBaseUrlVariable.toString(),
            false};
  } else if (!file.error.isEmpty()) {
    choice.error = file.error;
    return choice;
  } else if (file.baseUrl) {
    base = {*file.baseUrl, FileOrigin(kBaseUrlKey, sources.settingsFile), false};
  } else {
    base = {sources.buildDefault, u"the built-in lookup site address"_s, false, true};
  }
  std::optional<LookupEndpoint> endpoint = ParseLookupBaseUrl(base.value);
  if (!endpoint || (!allowHttps && endpoint->scheme != "http")) {
    choice.error = BaseUrlError(base, allowHttps);
    return choice;
  }

  std::optional<Found> proxy;
  if (sources.proxyOption) {
    proxy = Found{*sources.proxyOption, u"--proxy"_s, true};
  } else if (!file.error.isEmpty()) {
    // The file holds the proxy too; going direct past an unreadable file would be a guess.
    choice.error = file.error;
    return choice;
  } else if (file.proxy) {
    proxy = Found{*file.proxy, FileOrigin(kProxyKey, sources.settingsFile), false};
  }
  if (proxy && !proxy->value.isEmpty()) {
    const std::optional<QByteArray> proxyUrl = ParseProxyUrl(proxy->value);
    if (!proxyUrl) {
      choice.error = ProxyError(*proxy);
      return choice;
    }
    endpoint->proxy = *proxyUrl;
  }
  choice.endpoint = std::move(endpoint);
  // The build's own address needs no word on where it came from.
  if (!base.build) choice.origin = base.origin;
  return choice;
}

SitesChoice ChooseSites(const SiteSources& sources, bool allowHttps) {
  SitesChoice chosen;
  SiteChoice builtIn = ChooseSite(sources, allowHttps);
  if (!builtIn.endpoint) {
    chosen.error = builtIn.error;
    return chosen;
  }
  const QString path = sources.sitesFile.value_or(sources.settingsFile);
  if (sources.sitesFile && !QFileInfo(path).isFile()) {
    chosen.error = u"--sites-file: there is no file %1"_s.arg(path);
    return chosen;
  }
  SiteDescriptions described = ReadSiteDescriptions(path, allowHttps);
  if (!described.ok()) {
    chosen.error = described.error;
    return chosen;
  }

  QStringList order;
  if (!sources.siteOptions.isEmpty()) {
    order = sources.siteOptions;
  } else if (described.order) {
    order = *described.order;
  } else if (sources.sitesFile) {
    chosen.error = u"--sites-file: %1 has no %2= list; name the sites to use with --site"_s.arg(
        path, kSitesKey);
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
      chosen.error = u"--site %1 is given twice"_s.arg(name);
      return chosen;
    }
    if (name == kBuiltInSiteName) {
      inForce.append(BuiltInSite(*builtIn.endpoint, BuiltInSource(builtIn)));
      continue;
    }
    const LookupSite* site = described.Find(name);
    if (!site) {
      const QString where = path.isEmpty() ? u"no settings file"_s : path;
      chosen.error =
          u"--site %1: no [%2%1] group in %3 describes it (the built-in site is %4)"_s.arg(
              name, kSiteGroupPrefix, where, kBuiltInSiteName);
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

QString DescribeBaseUrlSources(const SiteSources& sources) {
  if (sources.settingsFile.isEmpty()) return sources.buildDefault;
  return u"from the environment variable %1, else %2 in %3, else %4"_s.arg(
      kBaseUrlVariable, kBaseUrlKey, sources.settingsFile, sources.buildDefault);
}

}  // namespace corvand
