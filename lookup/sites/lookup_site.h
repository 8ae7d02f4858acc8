// A lookup site as data: where it is and how its pages are read. The built-in site reads its
// pages with the fixed markers and removals; a site a user describes brings its own markers.
#pragma once

#include "text/extraction.h"
#include "wire/request.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

namespace corvand {

// The built-in site's name, in Sites=, --site, the records and --list-sites.
inline constexpr QStringView kBuiltInSiteName = u"builtin";

struct LookupSite {
  QString name = kBuiltInSiteName.toString();
  LookupEndpoint endpoint;  // BaseUrl (the built-in site: LookupBaseUrl), with the run's proxy
  // Nullopt: the built-in markers, steps and removals, byte for byte.
  std::optional<PreparedMarkers> markers;
  QByteArray charset;  // empty: none; else read pages whose reply names no charset by it
  // Where the site comes from, in words: "[site.NAME] in FILE", or the built-in markers and
  // where the address came from.
  QString source;

  bool BuiltIn() const { return !markers.has_value(); }
};

// The built-in site at `endpoint`.
inline LookupSite BuiltInSite(LookupEndpoint endpoint, QString source = {}) {
  LookupSite site;
  site.endpoint = std::move(endpoint);
  site.source = std::move(source);
  return site;
}

}  // namespace corvand
