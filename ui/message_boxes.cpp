#include "message_boxes.h"

#include <QMessageBox>

namespace corvand {
namespace {

void ShowBox(QMessageBox::Icon icon, QWidget* owner, const QString& title, const QString& text,
             QMessageBox::StandardButton button) {
  QMessageBox box(icon, title, text, button, owner);
  // The text is the system's own or an exception's message, never markup.
  box.setTextFormat(Qt::PlainText);
  box.setEscapeButton(button);
  box.exec();
}

}  // namespace

void QtMessageBoxes::Information(QWidget* owner, const QString& title, const QString& text) {
  ShowBox(QMessageBox::NoIcon, owner, title, text, QMessageBox::Ok);
}

void QtMessageBoxes::Error(QWidget* owner, const QString& title, const QString& text) {
  ShowBox(QMessageBox::Critical, owner, title, text, QMessageBox::Ok);
}

void QtMessageBoxes::StartupError(const QString& title, const QString& text) {
  ShowBox(QMessageBox::Critical, nullptr, title, text, QMessageBox::Close);
}

}  // namespace corvand
