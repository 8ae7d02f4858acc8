#include "sites/site_settings.h"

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
      values.error =
          u"%1 in %2 is not a single address; write it in double quotes"_s.arg(key, path);
      values.problem = SiteProblem::NotOneValue;
      values.key = key.toString();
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
    values.problem = SiteProblem::UnreadableFile;
    return values;
  }
  const QSettings file(path, QSettings::IniFormat);
  switch (file.status()) {
    case QSettings::NoError:
      break;
    case QSettings::AccessError:
      values.error = u"the settings file %1 cannot be read"_s.arg(path);
      values.problem = SiteProblem::UnreadableFile;
      return values;
    case QSettings::FormatError:
      values.error = u"the settings file %1 is not a valid INI file"_s.arg(path);
      values.problem = SiteProblem::NotIniFile;
      return values;
  }
  values.baseUrl = TextValue(file, kBaseUrlKey, path, values);
  values.proxy = TextValue(file, kProxyKey, path, values);
  return values;
}

QString QuotedValue(const QString& value) {
  return u'"' + value + u'"';
}

QString BaseUrlError(const Found& found) {
  const QString wanted =
      u"an http:// or https:// address with a host name and, if any, a port from 1 to 65535"_s;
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
  return choice;
}

QString DescribeBaseUrlSources(const SiteSources& sources) {
  if (sources.settingsFile.isEmpty()) return sources.buildDefault;
  return u"from the environment variable %1, else %2 in %3, else %4"_s.arg(
      kBaseUrlVariable, kBaseUrlKey, sources.settingsFile, sources.buildDefault);
}

}  // namespace corvand
