#include "message_boxes.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

// Offscreen and minimal draw into memory only: a modal box there waits for a click that
// never comes.
bool NoScreenToShowOn() {
  const QString platform = QGuiApplication::platformName();
  return platform == u"offscreen"_s || platform == u"minimal"_s ||
         QGuiApplication::primaryScreen() == nullptr;
}

void ShowBox(QMessageBox::Icon icon, QWidget* owner, const QString& title, const QString& text,
             QMessageBox::StandardButton button) {
  if (NoScreenToShowOn()) {
    // Its text still reaches someone, and the program goes on as if it had been closed.
    std::fputs(("corvand: " + text.toUtf8() + '\n').constData(), stderr);
    std::fflush(stderr);
    return;
  }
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

void QtMessageBoxes::Warning(QWidget* owner, const QString& title, const QString& text) {
  if (!warning_) {
    warning_ = new QMessageBox(QMessageBox::Warning, title, {}, QMessageBox::Ok, owner);
    warning_->setTextFormat(Qt::PlainText);
    warning_->setAttribute(Qt::WA_DeleteOnClose);
    warning_->setWindowModality(Qt::NonModal);
  }
  warning_->setWindowTitle(title);
  warning_->setText(text);
  if (warning_->isVisible()) {
    warning_->raise();
  } else {
    warning_->show();
  }
}

}  // namespace corvand
