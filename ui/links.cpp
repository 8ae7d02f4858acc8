#include "links.h"

#include <corvand/config.h>

#include <QWidget>

#ifdef Q_OS_WIN
// shellapi.h builds on what windows.h declares.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#else
#include <QDesktopServices>
#include <QProcess>
#endif

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

QString Host(const char* setting) {
  return QString::fromUtf8(setting);
}

}  // namespace

QString PublisherHomeUrl() {
  return u"http://"_s + Host(config::kPublisherWebAddress) + u"/?qq="_s;
}

QString PublisherToolsUrl() {
  return u"http://"_s + Host(config::kPublisherWebAddress) + u"/XiaZai/?cls=12&"_s;
}

QString SisterSiteUrl() {
  return u"http://"_s + Host(config::kSisterSiteHost) + u"/?qq="_s;
}

QString LinkAddress(QStringView setting, QStringView siteTag, QStringView version) {
  return setting.toString() + siteTag.toString() + version.toString();
}

std::optional<QUrl> UrlKeepingAddress(const QString& address) {
  // Only plain ASCII can come out of the encoder unchanged; anything else is percent-encoded.
  for (const QChar c : address) {
    if (c.unicode() < 0x21 || c.unicode() > 0x7E) return std::nullopt;
  }
  const QByteArray bytes = address.toLatin1();
  QUrl url = QUrl::fromEncoded(bytes, QUrl::StrictMode);
  if (!url.isValid() || url.toEncoded() != bytes) return std::nullopt;
  return url;
}

#ifdef Q_OS_WIN

void DesktopUrlOpener::Open(QWidget* owner, const QString& address) {
  HWND window = owner ? reinterpret_cast<HWND>(owner->window()->winId()) : nullptr;
  const std::wstring file = address.toStdWString();
  ShellExecuteW(window, nullptr, file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

#else

void DesktopUrlOpener::Open(QWidget* owner, const QString& address) {
  Q_UNUSED(owner);
  if (const std::optional<QUrl> url = UrlKeepingAddress(address)) {
    QDesktopServices::openUrl(*url);
    return;
  }
  // The desktop's handler then gets the address as it stands, as the shell would.
  QProcess::startDetached(u"xdg-open"_s, {address});
}

#endif

}  // namespace corvand
