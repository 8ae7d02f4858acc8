// The publisher links: which address each of them opens, and how it is handed to the desktop.
#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>
#include <optional>

class QWidget;

namespace corvand {

// "http://" + the publisher's web address + "/?qq="
QString PublisherHomeUrl();
// "http://" + the publisher's web address + "/XiaZai/?cls=12&"
QString PublisherToolsUrl();
// "http://" + the sister query site's host + "/?qq="
QString SisterSiteUrl();

// The setting, the site tag and the version text run together; nothing is escaped or added.
QString LinkAddress(QStringView setting, QStringView siteTag, QStringView version);

// Hands an address to the desktop's default handler and does not wait for it.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // `owner` is the window that any message of the handler belongs to. The result is not
  // looked at: when nothing can open the address, the application carries on as it was.
  virtual void Open(QWidget* owner, const QString& address) = 0;
};

// The shell on Windows; the desktop's URL handler elsewhere.
class DesktopUrlOpener final : public UrlOpener {
 public:
  void Open(QWidget* owner, const QString& address) override;
};

// The URL whose encoded form is exactly `address`, or nullopt when a URL parser would change
// a byte of it on the way to the handler (so it has to be handed over as raw text instead).
std::optional<QUrl> UrlKeepingAddress(const QString& address);

}  // namespace corvand
