// Lookup sites a user describes in a settings file: one [site.NAME] group per site, and
// Sites=NAME1,NAME2,... at the top level for their order. Read once, checked whole: a bad
// description is an error naming the file, the group and the key, never a site that quietly
// reads nothing.
#pragma once

#include "sites/lookup_site.h"
#include "sites/settings_keys.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <optional>

namespace corvand {

struct SiteDescriptions {
  QList<LookupSite> sites;  // every [site.NAME] group of the file, checked
  // Sites=, its names trimmed; nullopt when the key is missing or empty.
  std::optional<QStringList> order;
  QString error;  // the first thing wrong; then nothing else is to be used

  bool ok() const { return error.isEmpty(); }
  const LookupSite* Find(QStringView name) const;
};

// The most a file of descriptions may hold, and a marker and a site's address: a settings file
// is a few lines, and every page of a run is searched for each marker.
inline constexpr qsizetype kMostSettingsFileBytes = qsizetype{1} << 20;
inline constexpr qsizetype kMostMarkerBytes = 4096;   // in UTF-8
inline constexpr qsizetype kMostAddressBytes = 8192;  // in UTF-8

// A line of a settings file that Qt's reader would take otherwise than it is written, without a
// word: the lines of the [site.NAME] groups and the top-level Sites= line, as raw bytes.
struct RawLineProblem {
  enum class Kind {
    None,
    CarriageReturn,  // one not followed by a line feed: the reader ends the line there
    Nul,             // a NUL byte
    GroupTwice,      // a [site.NAME] header again: the reader merges both, the later key wins
    KeyTwice,        // a key again in its group, or Sites= again: the later one wins
  };
  Kind kind = Kind::None;
  int line = 0;       // from 1, counting line feeds
  int firstLine = 0;  // GroupTwice, KeyTwice: where the group or key was first written
  QString group;      // as the reader names it, "site.NAME"; empty at the top level
  QString key;        // empty for a group's header
};

// The first such line of `ini`. The reader's rules: a line ends at a line feed, a carriage
// return and line feed, or a carriage return alone; a value that ends in an odd number of
// backslashes goes on on the next line; names are trimmed and their "%XX" escapes undone; the
// keys before any header and those under [General] (in any case) are one group.
RawLineProblem FindRawLineProblem(QByteArrayView ini);

// A site's name: letters and digits of any script, "-", "_" and ".", beginning with a letter
// or a digit, at most 64 characters. So it goes on a command line, in a comma list and in a
// record as it stands.
bool IsSiteName(QStringView name);

// Reads the descriptions in the INI file at `path`; a file that is not there describes none, one
// larger than kMostSettingsFileBytes is refused unread. "{env:NAME}" in a value is read from
// the environment here.
// Addresses may be http:// or https://, in the window as in the command line. The
// descriptions' addresses come without a proxy: the run adds its own.
SiteDescriptions ReadSiteDescriptions(const QString& path);

}  // namespace corvand
