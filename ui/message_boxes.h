// Every box the application shows goes through here, so tests can answer them with no human.
#pragma once

#include <QPointer>
#include <QString>

class QMessageBox;
class QWidget;

namespace corvand {

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // A plain box with one OK button.
  virtual void Information(QWidget* owner, const QString& title, const QString& text) = 0;
  // A box with the error icon and one OK button.
  virtual void Error(QWidget* owner, const QString& title, const QString& text) = 0;
  // A box with the error icon and one Close button, for failures before the window exists.
  virtual void StartupError(const QString& title, const QString& text) = 0;
  // A box with the warning icon that does not wait: the call returns at once and the window
  // goes on while it shows. A second warning while the first still shows takes its place.
  virtual void Warning(QWidget* owner, const QString& title, const QString& text) = 0;
};

// Modal QMessageBox dialogs. Where no screen shows them (QT_QPA_PLATFORM=offscreen), each box's
// text goes to standard error instead and the call returns at once.
// The warning is a box without a modal loop, so it is shown offscreen too, and waits for
// nothing there either.
class QtMessageBoxes final : public MessageBoxes {
 public:
  void Information(QWidget* owner, const QString& title, const QString& text) override;
  void Error(QWidget* owner, const QString& title, const QString& text) override;
  void StartupError(const QString& title, const QString& text) override;
  void Warning(QWidget* owner, const QString& title, const QString& text) override;

 private:
  QPointer<QMessageBox> warning_;  // the warning showing, if any; it deletes itself on close
};

}  // namespace corvand
