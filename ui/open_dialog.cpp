#include "open_dialog.h"

#include <QDir>
#include <QFileDialog>

using namespace Qt::StringLiterals;

namespace corvand {

void ConfigureOpenDialog(QFileDialog& dialog, const QString& fileName) {
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A name that does not exist is accepted too; opening it then reports the error.
  dialog.setFileMode(QFileDialog::AnyFile);
  // One file type. Qt takes the pattern from the parentheses and shows the whole text.
  dialog.setNameFilter(u"查询文件(*.txt)"_s);
  dialog.setSizeGripEnabled(true);
  // No title, no initial folder and no default extension: Qt's own choices stand. Qt's dialog
  // has no read-only check box, so there is none to hide.
  dialog.selectFile(fileName);
}

std::optional<QString> QtOpenDialog::Execute(QWidget* owner) {
  QFileDialog dialog(owner);
  ConfigureOpenDialog(dialog, fileName_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  fileName_ = QDir::toNativeSeparators(chosen.front());
  return fileName_;
}

}  // namespace corvand
