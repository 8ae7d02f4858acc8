// Lookup sites a user describes in a settings file: one [site.NAME] group per site, and
// Sites=NAME1,NAME2,... at the top level for their order. Read once, checked whole: a bad
// description is an error naming the file, the group and the key, never a site that quietly
// reads nothing.
#pragma once

#include "sites/lookup_site.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <optional>

namespace corvand {

// The top-level key that orders the sites in force.
inline constexpr QStringView kSitesKey = u"Sites";
// "[site.NAME]": the groups that describe a site.
inline constexpr QStringView kSiteGroupPrefix = u"site.";

// The keys of a [site.NAME] group. Any other key in such a group is an error.
inline constexpr QStringView kSiteBaseUrlKey = u"BaseUrl";
inline constexpr QStringView kSiteDetailsMarkerKey = u"DetailsMarker";
inline constexpr QStringView kSiteLinkOpenMarkerKey = u"LinkOpenMarker";
inline constexpr QStringView kSiteLinkCloseMarkerKey = u"LinkCloseMarker";
inline constexpr QStringView kSiteCharsetKey = u"Charset";
inline constexpr QStringView kSiteNotFiledTextKey = u"NotFiledText";
inline constexpr std::array<QStringView, 6> kSiteKeys = {
    kSiteBaseUrlKey,         kSiteDetailsMarkerKey, kSiteLinkOpenMarkerKey,
    kSiteLinkCloseMarkerKey, kSiteCharsetKey,       kSiteNotFiledTextKey};

struct SiteDescriptions {
  QList<LookupSite> sites;  // every [site.NAME] group of the file, checked
  // Sites=, its names trimmed; nullopt when the key is missing or empty.
  std::optional<QStringList> order;
  QString error;  // the first thing wrong; then nothing else is to be used

  bool ok() const { return error.isEmpty(); }
  const LookupSite* Find(QStringView name) const;
};

// A site's name: letters and digits of any script, "-", "_" and ".", beginning with a letter
// or a digit, at most 64 characters. So it goes on a command line, in a comma list and in a
// record as it stands.
bool IsSiteName(QStringView name);

// Reads the descriptions in the INI file at `path`; a file that is not there describes none.
// The window takes http addresses only (`allowHttps` false); the command line takes https too.
// The descriptions' addresses come without a proxy: the run adds its own.
SiteDescriptions ReadSiteDescriptions(const QString& path, bool allowHttps);

}  // namespace corvand
