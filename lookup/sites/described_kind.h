// A lookup site a user described: how it is asked (the method, the address with the name in
// its place, a body, headers, a first request for a cookie or a token) and how its replies are
// read (ReplyReader). Made once from a [site.NAME] group; safe to use from any thread.
#pragma once

#include "sites/reply_reader.h"
#include "sites/request_template.h"
#include "sites/site_kind.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace corvand {

struct LookupSite;

// One request as described: the address's path (with its query) and what goes with it.
struct DescribedRequest {
  QByteArray method = "GET";
  std::optional<RequestTemplate> path;  // the address's path and query as written
  std::optional<RequestTemplate> body;  // POST only
  TemplatePlace bodyPlace = TemplatePlace::FormBody;
};

class DescribedKind final : public SiteKind {
 public:
  QString Words() const override;
  LookupRequest Request(const LookupEndpoint& endpoint, QStringView domain,
                        QStringView token) const override;
  SiteReading Read(const FetchedPage& page, QByteArrayView charset) const override;
  std::optional<LookupRequest> FirstRequest(const LookupEndpoint& endpoint) const override;
  FirstReading ReadFirst(const FetchedPage& page, QByteArrayView charset) const override;
  std::optional<std::chrono::seconds> SessionLifetime() const override { return lifetime; }
  bool KeepsCookies() const override { return true; }
  QString AnswerKeys() const override;

  DescribedRequest lookup;
  // No place for the name anywhere: it is appended to the address, as a site's address has
  // always taken it.
  bool appendName = true;
  bool json = false;  // the replies are JSON: the Accept header says so
  // "Header.NAME" keys, in the file's order: a value with {token} goes on the lookups only.
  QList<std::pair<QByteArray, RequestTemplate>> headers;
  std::optional<LookupEndpoint> firstAt;  // FirstUrl without its path, which is below
  DescribedRequest first;
  std::optional<JsonPath> tokenPath;
  std::optional<QRegularExpression> tokenPattern;
  std::optional<std::chrono::seconds> lifetime;
  ReplyReader reader;

 private:
  LookupRequest Made(const LookupEndpoint& at, const DescribedRequest& how, QByteArray target,
                     QStringView domain, QStringView token, bool firstRequest) const;
};

// The described kind of a site, or none (the built-in site).
const DescribedKind* DescribedOf(const LookupSite& site);

// A [site.NAME] group's values made into the site's kind. `source` names the group ("[site.NAME]
// in FILE"), `origin` a key as an error does
// ("KEY of [site.NAME] in FILE"); `environment` gives a variable's value, nullopt when unset.
// Nullopt with `error` set, naming the key, on the first thing wrong. `endpoint` is BaseUrl's,
// already checked.
std::shared_ptr<const DescribedKind> MakeDescribedKind(
    const QString& siteName, const QString& source, const LookupEndpoint& endpoint,
    const QHash<QString, QString>& values, const std::function<QString(QStringView key)>& origin,
    const std::function<std::optional<QString>(const QString&)>& environment, QString* error);

// A site read by markers, asked as a site's address has always taken the name (appended, GET):
// what a group of BaseUrl and the four marker keys describes.
std::shared_ptr<const DescribedKind> MarkersKind(const QString& siteName,
                                                 const LookupEndpoint& endpoint,
                                                 PageMarkers markers);

// Every key of a [site.NAME] group but the headers, which are "Header." and a name.
QList<QStringView> DescribedSiteKeys();

}  // namespace corvand
