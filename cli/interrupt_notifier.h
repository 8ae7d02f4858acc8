// Ctrl+C, SIGTERM and SIGHUP (on Windows Ctrl+C, Ctrl+Break and the console closed) as events on
// the event loop, so the run can stop in order: every line gets its record and the summary is
// written, however the stop came.
#pragma once

#include "platform.h"

#include <QObject>
#include <memory>

namespace corvand {

class InterruptNotifier : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers; one instance a process. The previous handlers are put back when
  // the notifier goes.
  explicit InterruptNotifier(QObject* parent = nullptr);
  ~InterruptNotifier() override;

  // False when the handlers could not be installed (the signals then keep their default
  // effect).
  bool Installed() const { return requests_ && requests_->Installed(); }

 Q_SIGNALS:
  // Once for every signal that came, with its number. Should the event loop not take them
  // (standard output blocked, say), a third signal ends the process at once with status
  // 128 + its number.
  void Interrupted(int signal);

 private:
  std::unique_ptr<platform::StopRequests> requests_;
};

}  // namespace corvand
