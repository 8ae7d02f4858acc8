/*
 * Runs a modal Qt save dialog whose default suffix follows the chosen filter, and returns the
 * chosen path and filter, or nothing on cancel.
 */
#include "save_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace corvand {
namespace {

// "CSV 表格 (*.csv)" -> "csv".
QString FilterSuffix(const QString& filter) {
  // Built once; takes the first "*.ext" in the filter. A filter with none gives an empty suffix,
  // so no suffix is added.
  static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
  const QRegularExpressionMatch match = pattern.match(filter);
  return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace

QString DocumentsFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

std::optional<SaveChoice> QtSaveDialog::Execute(QWidget* owner, const QString& title,
                                                const QStringList& nameFilters,
                                                const QString& start) {
  QFileDialog dialog(owner, title);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(nameFilters);
  if (!nameFilters.isEmpty()) dialog.setDefaultSuffix(FilterSuffix(nameFilters.front()));
  // The default suffix follows whichever filter the user picks afterwards.
  QObject::connect(
      &dialog, &QFileDialog::filterSelected, &dialog,
      [&dialog](const QString& filter) { dialog.setDefaultSuffix(FilterSuffix(filter)); });
  // An existing folder opens the dialog there; any other non-empty start is proposed as the file.
  if (QFileInfo(start).isDir()) {
    dialog.setDirectory(start);
  } else if (!start.isEmpty()) {
    dialog.selectFile(start);
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  return SaveChoice{chosen.front(), dialog.selectedNameFilter()};
}

}  // namespace corvand
