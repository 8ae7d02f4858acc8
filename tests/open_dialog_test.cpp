// OpenDialog1 and the export's save dialog as Qt shows them, driven from a timer inside their
// own modal loop: their settings, and where they start.
#include "open_dialog.h"
#include "save_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

QFileDialog* ShownFileDialog() {
  if (auto* modal = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) return modal;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
      return dialog;
    }
  }
  return nullptr;
}

// Runs `act` on the dialog once it is up; gives up (and fails) if it never comes.
void WhenShown(QObject& context, std::function<void(QFileDialog&)> act, int triesLeft = 500) {
  QTimer::singleShot(10, &context, [&context, act = std::move(act), triesLeft]() mutable {
    if (QFileDialog* dialog = ShownFileDialog()) {
      act(*dialog);
    } else if (triesLeft > 0) {
      WhenShown(context, std::move(act), triesLeft - 1);
    } else {
      ADD_FAILURE() << "the file dialog was never shown";
    }
  });
}

QString FileNameBox(const QFileDialog& dialog) {
  const QStringList selected = dialog.selectedFiles();
  return selected.isEmpty() ? QString() : selected.front();
}

// What a user does: type the file's name into the file-name box and press Open. While the box
// has the focus, selectFile() leaves it alone, so the test types as the user would. Typing
// drops the files selected in the list only when the box has the focus, which an offscreen
// window may not give it; so the selection is dropped here as the user's typing would.
void Choose(QFileDialog& dialog, const QString& path) {
  dialog.setDirectory(QFileInfo(path).absolutePath());
  for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>()) view->clearSelection();
  auto* box = dialog.findChild<QLineEdit*>(u"fileNameEdit"_s);
  ASSERT_NE(box, nullptr);
  box->setText(QFileInfo(path).fileName());
  // QFileDialog keeps its own accept() protected.
  static_cast<QDialog&>(dialog).accept();
}

TEST(QtOpenDialogTest, ShowsItsSettingsAndStartsFromTheLastChosenFile) {
  QTemporaryDir dir;
  const QString chosen = dir.filePath(u"domains.txt"_s);
  {
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QWidget owner;
  QtOpenDialog dialog;
  EXPECT_EQ(dialog.FileName(), u"*.txt"_s);

  WhenShown(owner, [&](QFileDialog& shown) {
    EXPECT_EQ(shown.parentWidget(), &owner);
    EXPECT_EQ(shown.nameFilters(), QStringList{u"查询文件(*.txt)"_s});
    EXPECT_EQ(shown.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(shown.fileMode(), QFileDialog::AnyFile);
    EXPECT_TRUE(shown.isSizeGripEnabled());
    EXPECT_TRUE(shown.defaultSuffix().isEmpty());
    EXPECT_EQ(QFileInfo(FileNameBox(shown)).fileName(), u"*.txt"_s);
    Choose(shown, chosen);
  });
  EXPECT_EQ(dialog.Execute(&owner), QDir::toNativeSeparators(chosen));
  EXPECT_EQ(dialog.FileName(), QDir::toNativeSeparators(chosen));

  // The next time it starts at that file; a cancel keeps it.
  WhenShown(owner, [&](QFileDialog& shown) {
    EXPECT_EQ(QDir::toNativeSeparators(FileNameBox(shown)), QDir::toNativeSeparators(chosen));
    shown.reject();
  });
  EXPECT_EQ(dialog.Execute(&owner), std::nullopt);
  EXPECT_EQ(dialog.FileName(), QDir::toNativeSeparators(chosen));

  // A file that does not exist may be named; opening it is the import's business.
  const QString absent = dir.filePath(u"absent.txt"_s);
  WhenShown(owner, [&](QFileDialog& shown) { Choose(shown, absent); });
  EXPECT_EQ(dialog.Execute(&owner), QDir::toNativeSeparators(absent));
}

// The save dialog opens where it is told: in a folder, or at a file proposed in its folder.
TEST(QtSaveDialogTest, OpensAtTheFolderOrTheFileItIsGiven) {
  QTemporaryDir dir;
  const QString folder = dir.filePath(u"exports"_s);
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_NE(QDir::current().canonicalPath(), QDir(folder).canonicalPath());
  const QString file = folder + u"/r.csv"_s;
  QWidget owner;
  QtSaveDialog dialog;
  const QStringList filters{u"CSV 表格 (*.csv)"_s};
  const struct {
    const char* name;
    QString start;
    QString proposed;  // the file name box
  } rows[] = {{"a folder", folder, QString()}, {"a file", file, u"r.csv"_s}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    bool shown = false;
    WhenShown(owner, [&](QFileDialog& up) {
      shown = true;
      EXPECT_EQ(up.acceptMode(), QFileDialog::AcceptSave);
      EXPECT_EQ(QDir(up.directory()).canonicalPath(), QDir(folder).canonicalPath());
      if (!row.proposed.isEmpty()) {
        EXPECT_EQ(QFileInfo(FileNameBox(up)).fileName(), row.proposed);
      }
      up.reject();
    });
    EXPECT_EQ(dialog.Execute(&owner, u"导出结果"_s, filters, row.start), std::nullopt);
    EXPECT_TRUE(shown);
  }
}

}  // namespace
}  // namespace corvand
