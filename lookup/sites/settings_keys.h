// The settings Corvand knows, in one list, and the lines of a settings file that it does not
// know: a key in the wrong case or under a section header is skipped by the reader, and the
// default would be used without a word.
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace corvand {

inline constexpr QStringView kBaseUrlVariable = u"CORVAND_LOOKUP_BASE_URL";
inline constexpr QStringView kBaseUrlKey = u"LookupBaseUrl";
inline constexpr QStringView kProxyKey = u"Proxy";

// The fetch policy's settings, read by the window (corvand-cli takes them as options).
inline constexpr QStringView kDelayMsKey = u"DelayMs";
inline constexpr QStringView kRetriesKey = u"Retries";
inline constexpr QStringView kMaxWaitSKey = u"MaxWaitS";
inline constexpr QStringView kGiveUpAfterSKey = u"GiveUpAfterS";
inline constexpr QStringView kControlDomainKey = u"ControlDomain";

// The window's history of answers (corvand-cli takes --history, --max-age): History=on keeps
// it, MaxAge takes answers younger than that from it.
inline constexpr QStringView kHistoryKey = u"History";
inline constexpr QStringView kMaxAgeKey = u"MaxAge";

// The section of the keys written before any section header.
inline constexpr QStringView kGeneralSection = u"General";

// The top-level key that orders the lookup sites in force.
inline constexpr QStringView kSitesKey = u"Sites";
// "[site.NAME]": the groups that describe a lookup site (site_descriptions.h).
inline constexpr QStringView kSiteGroupPrefix = u"site.";
inline constexpr QStringView kSiteGroups = u"site.*";
// The keys of a [site.NAME] group. Any other key in such a group is an error.
inline constexpr QStringView kSiteBaseUrlKey = u"BaseUrl";
inline constexpr QStringView kSiteDetailsMarkerKey = u"DetailsMarker";
inline constexpr QStringView kSiteLinkOpenMarkerKey = u"LinkOpenMarker";
inline constexpr QStringView kSiteLinkCloseMarkerKey = u"LinkCloseMarker";
inline constexpr QStringView kSiteCharsetKey = u"Charset";
inline constexpr QStringView kSiteNotFiledTextKey = u"NotFiledText";
// How to ask a described site: the method, a body, extra headers ("Header.NAME"), a first request
// and what it hands out.
inline constexpr QStringView kSiteMethodKey = u"Method";
inline constexpr QStringView kSiteBodyKey = u"Body";
inline constexpr QStringView kSiteBodyTypeKey = u"BodyType";
inline constexpr QStringView kSiteHeaderPrefix = u"Header.";
inline constexpr QStringView kSiteHeaderKeys = u"Header.*";
inline constexpr QStringView kSiteFirstUrlKey = u"FirstUrl";
inline constexpr QStringView kSiteFirstMethodKey = u"FirstMethod";
inline constexpr QStringView kSiteFirstBodyKey = u"FirstBody";
inline constexpr QStringView kSiteFirstBodyTypeKey = u"FirstBodyType";
inline constexpr QStringView kSiteTokenPathKey = u"TokenPath";
inline constexpr QStringView kSiteTokenPatternKey = u"TokenPattern";
inline constexpr QStringView kSiteSessionLifetimeSKey = u"SessionLifetimeS";
// Where a described site's answer is: its reply's format, a regular expression, a JSON path,
// and the site's own words for what is no answer.
inline constexpr QStringView kSiteReplyKey = u"Reply";
inline constexpr QStringView kSiteNumberPatternKey = u"NumberPattern";
inline constexpr QStringView kSiteRecordPathKey = u"RecordPath";
inline constexpr QStringView kSiteNumberFieldKey = u"NumberField";
inline constexpr QStringView kSiteNotFiledWhenKey = u"NotFiledWhen";
inline constexpr QStringView kSiteSlowDownTextKey = u"SlowDownText";
inline constexpr QStringView kSiteSlowDownWhenKey = u"SlowDownWhen";
inline constexpr QStringView kSiteBlockedTextKey = u"BlockedText";
inline constexpr QStringView kSiteBlockedWhenKey = u"BlockedWhen";
inline constexpr QStringView kSiteInvalidTextKey = u"InvalidText";
inline constexpr QStringView kSiteInvalidWhenKey = u"InvalidWhen";

struct KnownSetting {
  // A section's name, or a group of sections: "site.*" is every "site.NAME".
  QStringView section;
  QStringView key;
};

// Every key a settings file may hold. A new setting is one more line here; a key ending in "*"
// is every key that begins as it does.
inline constexpr KnownSetting kKnownSettings[] = {
    {kGeneralSection, kBaseUrlKey},
    {kGeneralSection, kProxyKey},
    {kGeneralSection, kSitesKey},
    {kSiteGroups, kSiteBaseUrlKey},
    {kSiteGroups, kSiteDetailsMarkerKey},
    {kSiteGroups, kSiteLinkOpenMarkerKey},
    {kSiteGroups, kSiteLinkCloseMarkerKey},
    {kSiteGroups, kSiteCharsetKey},
    {kSiteGroups, kSiteNotFiledTextKey},
    {kGeneralSection, kDelayMsKey},
    {kGeneralSection, kRetriesKey},
    {kGeneralSection, kMaxWaitSKey},
    {kGeneralSection, kGiveUpAfterSKey},
    {kGeneralSection, kControlDomainKey},
    {kGeneralSection, kHistoryKey},
    {kGeneralSection, kMaxAgeKey},
    {kSiteGroups, kSiteMethodKey},
    {kSiteGroups, kSiteBodyKey},
    {kSiteGroups, kSiteBodyTypeKey},
    {kSiteGroups, kSiteHeaderKeys},
    {kSiteGroups, kSiteFirstUrlKey},
    {kSiteGroups, kSiteFirstMethodKey},
    {kSiteGroups, kSiteFirstBodyKey},
    {kSiteGroups, kSiteFirstBodyTypeKey},
    {kSiteGroups, kSiteTokenPathKey},
    {kSiteGroups, kSiteTokenPatternKey},
    {kSiteGroups, kSiteSessionLifetimeSKey},
    {kSiteGroups, kSiteReplyKey},
    {kSiteGroups, kSiteNumberPatternKey},
    {kSiteGroups, kSiteRecordPathKey},
    {kSiteGroups, kSiteNumberFieldKey},
    {kSiteGroups, kSiteNotFiledWhenKey},
    {kSiteGroups, kSiteSlowDownTextKey},
    {kSiteGroups, kSiteSlowDownWhenKey},
    {kSiteGroups, kSiteBlockedTextKey},
    {kSiteGroups, kSiteBlockedWhenKey},
    {kSiteGroups, kSiteInvalidTextKey},
    {kSiteGroups, kSiteInvalidWhenKey},
    // Change notices: the window's Notify= and the [notify.NAME] groups (notify/notice_sinks.h
    // says which kind takes which).
    {kGeneralSection, u"Notify"},
    {u"notify.*", u"Kind"},
    {u"notify.*", u"Url"},
    {u"notify.*", u"Header.*"},
    {u"notify.*", u"SecretVariable"},
    {u"notify.*", u"Title"},
    {u"notify.*", u"Server"},
    {u"notify.*", u"From"},
    {u"notify.*", u"To"},
    {u"notify.*", u"UserVariable"},
    {u"notify.*", u"PasswordVariable"},
    {u"notify.*", u"StartTls"},
    {u"notify.*", u"File"},
};

// Whether `key` is the known key `known`, or begins as a known "Prefix.*" does (with more).
bool KeyMatches(QStringView known, QStringView key);

// One line of a settings file that Corvand does not know.
struct UnknownSetting {
  enum class Kind {
    Section,       // a section header no known key lives under; its keys are not named again
    Key,           // a key no known setting has in its section
    KeyOfGeneral,  // a known key of the general section, under another section's header
  };
  Kind kind;
  int line;         // from 1
  QString section;  // as the reader takes it: "General" for the keys before any header
  QString key;      // empty for a section
  QString nearest;  // a known key that differs only in letter case; empty when none does
};

// A key or a section's name as Qt's INI reader takes it from the file: "%XX" and "%UXXXX" are the
// characters they name, and "\" separates groups as "/" does.
QString IniNameAsRead(QStringView raw);

// The unknown lines of a settings file's text, read by the rules Qt's INI reader follows:
// ";" begins a comment, a value ending in "\" goes on on the next line, "%XX" escapes and "\"
// in a key are undone, and the header [General] (in any case) is the section of the keys
// before any header.
QList<UnknownSetting> FindUnknownSettings(QByteArrayView ini);

// The warnings for the settings file at `path`, each naming the file and the line:
// "PATH:3: unknown key "LookupBaseURL" (did you mean "LookupBaseUrl"?); it is ignored".
// None for a file that is not there or cannot be read (reading it is an error of its own).
QStringList SettingsFileWarnings(const QString& path);

}  // namespace corvand
