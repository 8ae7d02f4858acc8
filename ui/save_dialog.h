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
  // Runs modally over `owner`, offering `nameFilters`: the chosen file, or nullopt when the user
  // cancels or closes the dialog.
  virtual std::optional<SaveChoice> Execute(QWidget* owner, const QString& title,
                                            const QStringList& nameFilters) = 0;
};

// A QFileDialog that asks before replacing a file and gives a name without a suffix the
// chosen filter's one. It starts where the last export went.
class QtSaveDialog final : public SaveDialog {
 public:
  std::optional<SaveChoice> Execute(QWidget* owner, const QString& title,
                                    const QStringList& nameFilters) override;

 private:
  QString lastPath_;
};

}  // namespace corvand
