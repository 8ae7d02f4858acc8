/*
 * Reads the window's settings file the way the start reads it, turns what was read into the
 * lookups' settings, and writes the dialog's changes back. ReadWindowSettings runs the site,
 * sites, policy, history and Notify readers in that order and stops at the first error, giving
 * both the standard-error text and the box text. SaveEditableSettings copies the file beside
 * itself and writes only the changed keys into that copy. It then reads the copy back through
 * ReadWindowSettings and renames it over the file only when that read finds no error. One table,
 * kEditableKeys, ties each key to its EditableSettings field, for reading and for saving alike.
 */
#include "window_settings.h"

#include "application.h"
#include "settings_text.h"
#include "sites/settings_keys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

// The start's boxes end by asking for a restart; in the dialog the value is mended in place.
constexpr QStringView kRestartRequest = u"\n\n请改正后重新启动 Corvand。";

// The text loses its ending only when it ends with exactly this request; any other text comes back
// unchanged.
QString WithoutRestartRequest(QString text) {
  if (text.endsWith(kRestartRequest)) text.chop(kRestartRequest.size());
  return text;
}

// An absent key and a key with an empty value both give an empty string, which EditableSettings
// takes as "not in the file".
QString FileValue(const QSettings& file, QStringView key) {
  const QVariant value = file.value(key.toString());
  if (!value.isValid()) return {};
  // Sites= written bare comes back as a list; any other list is shown as the file has it.
  if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(u", "_s);
  return value.toString();
}

// Pairs a file key with a pointer to the EditableSettings member that holds its text, so reading
// and saving walk the same table.
struct KeyedValue {
  QStringView key;
  QString EditableSettings::*field;
};

// There is one entry for each of the ten EditableSettings fields.
constexpr KeyedValue kEditableKeys[] = {
    {kBaseUrlKey, &EditableSettings::lookupBaseUrl},
    {kProxyKey, &EditableSettings::proxy},
    {kDelayMsKey, &EditableSettings::delayMs},
    {kRetriesKey, &EditableSettings::retries},
    {kMaxWaitSKey, &EditableSettings::maxWaitS},
    {kGiveUpAfterSKey, &EditableSettings::giveUpAfterS},
    {kControlDomainKey, &EditableSettings::controlDomain},
    {kHistoryKey, &EditableSettings::history},
    {kMaxAgeKey, &EditableSettings::maxAge},
    {kSitesKey, &EditableSettings::sites},
};

QString CannotWrite(const QString& path) {
  return u"无法写入设置文件 %1。"_s.arg(QDir::toNativeSeparators(path));
}

// Puts `from` in the place of `to` in one step, so a reader sees the old file or the new one.
bool ReplaceFile(const QString& from, const QString& to) {
  // The error_code overload makes a failed rename return false instead of throwing.
  std::error_code error;
  std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                          std::filesystem::path(to.toStdU16String()), error);
  return !error;
}

}  // namespace

// Each reader runs only if those before it succeeded. A bad policy value, for example, returns
// before history is read, so read.history keeps its defaults.
WindowSettingsRead ReadWindowSettings(const SiteSources& sources) {
  WindowSettingsRead read;
  read.site = ChooseSite(sources);
  if (!read.site.endpoint) {
    read.error = read.site.error;
    read.boxText = StartupErrorText(read.site);
    return read;
  }
  read.sites = ChooseSites(sources);
  if (!read.sites.error.isEmpty()) {
    read.error = read.sites.error;
    read.boxText = SiteDescriptionErrorText(read.sites.error);
    return read;
  }
  read.policy = ReadPolicySettings(sources.settingsFile);
  if (!read.policy.error.isEmpty()) {
    read.error = read.policy.error;
    read.boxText = PolicySettingErrorText(read.policy.error);
    return read;
  }
  read.history = ReadWindowHistorySettings(sources.settingsFile);
  if (!read.history.error.isEmpty()) {
    read.error = read.history.error;
    read.boxText = HistorySettingErrorText(read.history.error);
    return read;
  }
  // Without a file there can be no Notify key, so the read ends here with no notices and no error.
  if (sources.settingsFile.isEmpty() || !QFileInfo::exists(sources.settingsFile)) return read;
  const QSettings file(sources.settingsFile, QSettings::IniFormat);
  const QStringList names = NoticeSinkNames(file.value(kNotifyKey.toString()).toStringList());
  if (names.isEmpty()) return read;
  NoticeSinks sinks;
  // Notify is refused, not ignored, when History is off, because the notices come from the
  // history.
  if (!read.history.on) {
    sinks.error = u"Notify in %1 needs History=on: the notices are sent from the history"_s.arg(
        QDir::toNativeSeparators(sources.settingsFile));
  } else {
    sinks = ReadNoticeSinks(sources.settingsFile, names);
  }
  if (!sinks.ok()) {
    read.error = sinks.error;
    read.boxText = NoticeSettingErrorText(sinks.error);
    return read;
  }
  read.notices = std::move(sinks.sinks);
  return read;
}

WindowLookupSettings MakeWindowLookupSettings(const WindowSettingsRead& read,
                                              const QString& historyPath, LookupSettings base) {
  WindowLookupSettings made;
  LookupSettings& settings = made.settings;
  settings = std::move(base);
  // History off clears every history field of `base`, so nothing from the base's history settings
  // reaches the lookups.
  if (read.history.on) {
    UseWindowHistory(settings, historyPath, read.history.maxAge);
    settings.history.notices = read.notices;
    settings.history.noticeSinks.clear();
    for (const NoticeSink& sink : read.notices) settings.history.noticeSinks.append(sink.name);
  } else {
    settings.history.path.clear();
    settings.history.maxAge.reset();
    settings.history.reportChanges = false;
    settings.history.notices.clear();
    settings.history.noticeSinks.clear();
    settings.resultLinesSayCached = true;
  }
  // A lookup that fails at one site goes on to the next, in the order in force.
  if (!read.sites.sites.isEmpty()) {
    settings.site = read.sites.sites.first();
    settings.fallbackSites = read.sites.sites.mid(1);
  }
  // Those not in the file keep the defaults, which keep a run exactly as it always was against
  // a site that answers.
  const FetchPolicyOptions defaults;
  const PolicySettings& policy = read.policy;
  FetchPolicyOptions& fetching = settings.policy;
  // Each unset policy value takes the FetchPolicyOptions default. For example, DelayMs=250 gives a
  // 250 ms delay, and a missing Retries keeps the default retries.
  fetching.delay = policy.delayMs ? std::chrono::milliseconds(*policy.delayMs) : defaults.delay;
  fetching.retries = policy.retries.value_or(defaults.retries);
  fetching.maxWait = policy.maxWaitS ? std::chrono::seconds(*policy.maxWaitS) : defaults.maxWait;
  fetching.giveUpAfter =
      policy.giveUpAfterS ? std::chrono::seconds(*policy.giveUpAfterS) : defaults.giveUpAfter;
  fetching.controlDomain = policy.controlDomain.value_or(defaults.controlDomain);
  made.namesSites = read.sites.described;
  made.lookupAddress = {read.site.value, read.site.source, read.site.settingsFile};
  return made;
}

EditableSettings ReadEditableSettings(const QString& settingsFile) {
  EditableSettings values;
  if (settingsFile.isEmpty() || !QFileInfo::exists(settingsFile)) return values;
  const QSettings file(settingsFile, QSettings::IniFormat);
  // Every field is assigned, so a key absent from the file leaves its field empty.
  for (const KeyedValue& keyed : kEditableKeys) values.*keyed.field = FileValue(file, keyed.key);
  return values;
}

QStringList DescribedSiteNames(const QString& settingsFile) {
  if (settingsFile.isEmpty() || !QFileInfo::exists(settingsFile)) return {};
  const QSettings file(settingsFile, QSettings::IniFormat);
  QStringList names;
  // A group named with the prefix followed by NAME gives NAME; groups without the prefix are
  // skipped.
  for (const QString& group : file.childGroups()) {
    if (group.startsWith(kSiteGroupPrefix)) names.append(group.mid(kSiteGroupPrefix.size()));
  }
  return names;
}

SettingsSaveResult SaveEditableSettings(const SiteSources& sources, const EditableSettings& before,
                                        const EditableSettings& after) {
  SettingsSaveResult result;
  // An absolute path is needed so the folder can be derived. mkpath also succeeds when the folder
  // already exists.
  const QString path = QFileInfo(sources.settingsFile).absoluteFilePath();
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) {
    result.error = CannotWrite(path);
    return result;
  }
  // The copy lies beside the file, so putting it in the file's place is a rename.
  QString copyPath;
  {
    QTemporaryFile copy(folder + u"/.corvand-settings-XXXXXX.ini"_s);
    // Keeps the copy after the QTemporaryFile closes at the end of the block, so QSettings and the
    // rename can still use it.
    copy.setAutoRemove(false);
    if (!copy.open()) {
      result.error = CannotWrite(path);
      return result;
    }
    copyPath = copy.fileName();
    QFile original(path);
    bool copied = true;
    if (original.exists()) {
      // The existing content is copied first, so keys and groups the dialog does not edit survive.
      // The permissions are copied too, so the replacement keeps them. With no original file, the
      // copy starts empty.
      copied = original.open(QIODevice::ReadOnly) && copy.write(original.readAll()) >= 0;
      if (copied) copy.setPermissions(original.permissions());
    }
    if (!copied || !copy.flush()) {
      copy.remove();
      result.error = CannotWrite(path);
      return result;
    }
  }
  // Every failure from here on removes the copy, so none is left beside the file.
  const auto discard = [&copyPath] { QFile::remove(copyPath); };
  {
    QSettings file(copyPath, QSettings::IniFormat);
    for (const KeyedValue& keyed : kEditableKeys) {
      const QString& value = after.*keyed.field;
      // Unchanged fields are not rewritten, so their keys keep the file's own text, such as a bare
      // Sites list.
      if (value == before.*keyed.field) continue;
      if (value.isEmpty()) {
        file.remove(keyed.key.toString());
      } else {
        file.setValue(keyed.key.toString(), value);
      }
    }
    // Syncs before the read-back, which opens the copy through its own QSettings; a failed write
    // is caught by the status check.
    file.sync();
    if (file.status() != QSettings::NoError) {
      discard();
      result.error = CannotWrite(path);
      return result;
    }
  }
  // Read back as the start reads it; the file's own values are checked, not those an option or
  // the environment would put before them.
  SiteSources check;
  // Only the file and the build default are set, so options and the environment cannot hide a bad
  // value in the file.
  check.settingsFile = copyPath;
  check.buildDefault = sources.buildDefault;
  const WindowSettingsRead read = ReadWindowSettings(check);
  if (!read.error.isEmpty()) {
    discard();
    QString text = WithoutRestartRequest(read.boxText);
    // The message names the copy; both its raw and native-separator forms are turned back into the
    // settings file's path.
    text.replace(copyPath, sources.settingsFile);
    text.replace(QDir::toNativeSeparators(copyPath),
                 QDir::toNativeSeparators(sources.settingsFile));
    result.error = text;
    return result;
  }
  // On failure the copy is removed and the original file is left as it was.
  if (!ReplaceFile(copyPath, path)) {
    discard();
    result.error = CannotWrite(path);
    return result;
  }
  result.saved = true;
  return result;
}

}  // namespace corvand
