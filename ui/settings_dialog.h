// The settings dialog: the lookup site, proxy, fetch policy, history and sites in force of the
// settings file, changed without editing the file; the next Start runs with them.
#pragma once

#include "window_settings.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace corvand {

class SettingsDialog final : public QDialog {
  Q_OBJECT

 public:
  SettingsDialog(WindowSettingsSources sources, QWidget* parent);

  // Checks and saves the values as they stand; on a refused value the dialog stays open and
  // says why, and the file is left as it was.
  void Save();

 Q_SIGNALS:
  // The file now holds the dialog's values.
  void Saved();

 private:
  EditableSettings Values() const;

  WindowSettingsSources sources_;
  EditableSettings before_;
  QLineEdit* baseUrl_ = nullptr;
  QLineEdit* proxy_ = nullptr;
  QLineEdit* delayMs_ = nullptr;
  QLineEdit* retries_ = nullptr;
  QLineEdit* maxWaitS_ = nullptr;
  QLineEdit* giveUpAfterS_ = nullptr;
  QLineEdit* controlDomain_ = nullptr;
  QCheckBox* history_ = nullptr;
  QLineEdit* maxAge_ = nullptr;
  QLineEdit* sites_ = nullptr;
  QLabel* error_ = nullptr;
};

}  // namespace corvand
