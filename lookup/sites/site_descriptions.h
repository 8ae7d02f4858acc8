// Lookup sites a user describes in a settings file: one [site.NAME] group per site, and
// Sites=NAME1,NAME2,... at the top level for their order. Read once, checked whole: a bad
// description is an error naming the file, the group and the key, never a site that quietly
// reads nothing.
#pragma once

#include "sites/lookup_site.h"
#include "sites/settings_keys.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <optional>

namespace corvand {

// The keys of a [site.NAME] group, as the settings' list (settings_keys.h) names them.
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
// Addresses may be http:// or https://, in the window as in the command line. The
// descriptions' addresses come without a proxy: the run adds its own.
SiteDescriptions ReadSiteDescriptions(const QString& path);

}  // namespace corvand
