// The save dialog of the export. Behind an interface, so tests answer it and no human has to.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace corvand {

struct SaveChoice {
  QString path;
  QString nameFilter;  // the filter chosen in the dialog, as offered
};

class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  // Runs modally over `owner`, offering `nameFilters`, opened at `start`: a folder, or a file
  // to propose (the last one saved). The chosen file, or nullopt when the user cancels or
  // closes the dialog.
  virtual std::optional<SaveChoice> Execute(QWidget* owner, const QString& title,
                                            const QStringList& nameFilters,
                                            const QString& start) = 0;
};

// A QFileDialog that asks before replacing a file and gives a name without a suffix the
// chosen filter's one.
class QtSaveDialog final : public SaveDialog {
 public:
  std::optional<SaveChoice> Execute(QWidget* owner, const QString& title,
                                    const QStringList& nameFilters, const QString& start) override;
};

// Where a save dialog opens when nothing has been imported or saved yet: the user's documents
// folder, or the home folder when there is none. Never the process's working directory, which
// for a window started from a menu is wherever the desktop was.
QString DocumentsFolder();

}  // namespace corvand
