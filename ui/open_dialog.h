// OpenDialog1, the file-open dialog of the import. Behind an interface, so tests answer it and
// no human has to.
#pragma once

#include <QString>
#include <optional>

class QFileDialog;
class QWidget;

namespace corvand {

class OpenDialog {
 public:
  virtual ~OpenDialog() = default;
  // Runs modally over `owner`: the chosen file's full path, or nullopt when the user cancels or
  // closes the dialog.
  virtual std::optional<QString> Execute(QWidget* owner) = 0;
};

// The file-name box's text until a file has been chosen.
inline constexpr QStringView kOpenDialogInitialFileName = u"*.txt";

// The dialog's settings, with `fileName` in its file-name box.
void ConfigureOpenDialog(QFileDialog& dialog, const QString& fileName);

// A QFileDialog that keeps the last chosen file as its file name, so the next import starts
// there.
class QtOpenDialog final : public OpenDialog {
 public:
  std::optional<QString> Execute(QWidget* owner) override;
  // "*.txt", then the full path of the last chosen file.
  const QString& FileName() const { return fileName_; }

 private:
  QString fileName_ = kOpenDialogInitialFileName.toString();
};

}  // namespace corvand
