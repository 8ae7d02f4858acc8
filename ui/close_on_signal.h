// Ctrl+C in the terminal, a hang-up or a polite kill close the window the way Exit does, so
// the application still ends through its own shutdown with status 0.
#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

namespace corvand {

class CloseOnSignal : public QObject {
  Q_OBJECT

 public:
  // Closes `window` on SIGINT, SIGTERM or SIGHUP until this object is destroyed. One at a time.
  explicit CloseOnSignal(QWidget& window);
  ~CloseOnSignal() override;

 private:
  void Close();

  QWidget& window_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace corvand
