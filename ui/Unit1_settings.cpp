// The settings dialog of the window, and the saved settings handed to the next run.
#include "Unit1.h"

#include "message_boxes.h"
#include "run/messages.h"
#include "run/run_controller.h"
#include "settings_dialog.h"

#include <QAction>

using namespace Qt::StringLiterals;

namespace corvand {

void TForm1::SettingsClick() {
  if (!settingsSources_) return;
  // One dialog at a time: the shortcut again brings the open one forward.
  for (auto* open : findChildren<SettingsDialog*>()) {
    // A closed one lingers, hidden, until the event loop deletes it.
    if (!open->isVisible()) continue;
    open->raise();
    open->activateWindow();
    return;
  }
  auto* dialog = new SettingsDialog(*settingsSources_, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &SettingsDialog::Saved, this, [this] { RunHandler(&TForm1::TakeSavedSettings); });
  dialog->open();
}

void TForm1::TakeSavedSettings() {
  // The file as saved, with whatever the start put before it (the environment's address).
  const WindowSettingsRead read = ReadWindowSettings(settingsSources_->sites);
  if (!read.error.isEmpty()) {
    boxes_->Error(this, kApplicationTitle.toString(), read.boxText);
    return;
  }
  nextSettings_ = MakeWindowLookupSettings(read, settingsSources_->historyPath, baseSettings_);
  controller_->ReplaceSettings(nextSettings_->settings);
}

void TForm1::UseNextSettings() {
  if (!nextSettings_) return;
  const LookupSettings& settings = nextSettings_->settings;
  namesSites_ = nextSettings_->namesSites;
  keepsHistory_ = !settings.history.path.isEmpty();
  notify_.historyPath = settings.history.path;
  notify_.sinks = settings.history.notices;
  siteNames_ = QStringList{settings.site.name};
  for (const LookupSite& site : settings.fallbackSites) siteNames_.append(site.name);
  lookupAddress_ = nextSettings_->lookupAddress;
  nextSettings_.reset();
}

}  // namespace corvand
