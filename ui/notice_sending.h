// The window's notices: after each run with History=on and Notify= set, the changes the run
// queued go out on a thread of their own, so the window never waits on a robot or a mail
// server; what could not be sent comes back for the status bar.
#pragma once

#include "notify/notifier.h"

#include <QObject>
#include <QStringList>

class QThread;

namespace corvand {

class NoticeSending : public QObject {
  Q_OBJECT

 public:
  explicit NoticeSending(QObject* parent = nullptr);
  ~NoticeSending() override;

  // Sends what waits for `settings.sinks`; a send still under way takes the next run's changes
  // too when it is over (they stay queued), so this never starts a second one.
  void Send(const NotifySettings& settings);

 Q_SIGNALS:
  // Lines for the status bar and standard error; none when every notice went.
  void Problems(const QStringList& problems);

 private:
  QThread* thread_ = nullptr;
};

}  // namespace corvand
