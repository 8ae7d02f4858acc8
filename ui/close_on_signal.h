// Ctrl+C in the terminal, a hang-up or a polite kill close the window the way Exit does, so
// the application still ends through its own shutdown with status 0.
#pragma once

#include "platform.h"

#include <QObject>
#include <memory>

class QWidget;

namespace corvand {

class CloseOnSignal : public QObject {
  Q_OBJECT

 public:
  // Closes `window` on SIGINT, SIGTERM or SIGHUP (on Windows the console's Ctrl+C, Ctrl+Break
  // or close, when it was started from one) until this object is destroyed. One at a time.
  explicit CloseOnSignal(QWidget& window);
  ~CloseOnSignal() override;

 private:
  void Close();

  QWidget& window_;
  std::unique_ptr<platform::StopRequests> requests_;
};

}  // namespace corvand
