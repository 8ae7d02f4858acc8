// The window's settings file as the start reads it and as the settings dialog changes it: the
// same readers decide what a value may be, and a change is written to a copy of the file, read
// back through them, and only then put in the file's place.
#pragma once

#include "failure_text.h"
#include "notify/notice_sinks.h"
#include "run/lookup_settings.h"
#include "sites/site_settings.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace corvand {

// Where the window's settings come from: the sources of the start, whose settings file the
// dialog edits, and where History=on keeps the answers.
struct WindowSettingsSources {
  SiteSources sites;
  QString historyPath;
};

// The window's settings as the start reads them from its sources.
struct WindowSettingsRead {
  // What is wrong, in the words standard error has; empty when all is well.
  QString error;
  // The start-up box's text for it, in Chinese.
  QString boxText;
  SiteChoice site;
  SitesChoice sites;
  PolicySettings policy;
  WindowHistorySettings history;
  // Notify=: the sinks each run's changes go to (with History=on only).
  QList<NoticeSink> notices;
};
WindowSettingsRead ReadWindowSettings(const SiteSources& sources);

// The lookups' settings those read settings make of `base`, whose fetch, clock and thread start
// stay; a policy setting not in the file takes its default.
struct WindowLookupSettings {
  LookupSettings settings;
  bool namesSites = false;
  LookupAddressOrigin lookupAddress;
};
WindowLookupSettings MakeWindowLookupSettings(const WindowSettingsRead& read,
                                              const QString& historyPath, LookupSettings base);

// The settings the dialog shows and changes, as text: an empty text means the key is not in
// the file. History is "on" or "off" or empty.
struct EditableSettings {
  QString lookupBaseUrl;
  QString proxy;
  QString delayMs;
  QString retries;
  QString maxWaitS;
  QString giveUpAfterS;
  QString controlDomain;
  QString history;
  QString maxAge;
  QString sites;  // the names, joined by ", "
};
EditableSettings ReadEditableSettings(const QString& settingsFile);

// The [site.NAME] groups the file describes, by name.
QStringList DescribedSiteNames(const QString& settingsFile);

struct SettingsSaveResult {
  bool saved = false;
  // Refused: the start's box text for the value (as the start would say it of the file), or
  // why the file could not be written. Nothing is written then.
  QString error;
};

// Writes the values that differ from `before` into the settings file of `sources` (an empty
// value removes its key), keeping every other key and group, once the changed file reads as
// the start would read it with no command line or environment in the way.
SettingsSaveResult SaveEditableSettings(const SiteSources& sources, const EditableSettings& before,
                                        const EditableSettings& after);

}  // namespace corvand
