// A lookup site as data: where it is, how it is asked and how its replies are read. The built-in
// site reads its pages with the fixed markers and removals; a site a user describes brings its
// own kind (site_kind.h).
#pragma once

#include "sites/site_kind.h"
#include "wire/request.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <memory>

namespace corvand {

// The built-in site's name, in Sites=, --site, the records and --list-sites.
inline constexpr QStringView kBuiltInSiteName = u"builtin";

struct LookupSite {
  QString name = kBuiltInSiteName.toString();
  LookupEndpoint endpoint;  // BaseUrl (the built-in site: LookupBaseUrl), with the run's proxy
  // How it is asked and how its replies are read; none: the built-in site's request and
  // markers, steps and removals, byte for byte.
  std::shared_ptr<const SiteKind> kind;
  QByteArray charset;  // empty: none; else read pages whose reply names no charset by it
  // Where the site comes from, in words: "[site.NAME] in FILE", or the built-in markers and
  // where the address came from.
  QString source;

  bool BuiltIn() const { return !kind; }
  const SiteKind& Kind() const { return kind ? *kind : BuiltInKind(); }
};

// The built-in site at `endpoint`.
inline LookupSite BuiltInSite(LookupEndpoint endpoint, QString source = {}) {
  LookupSite site;
  site.endpoint = std::move(endpoint);
  site.source = std::move(source);
  return site;
}

}  // namespace corvand
