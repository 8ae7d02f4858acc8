#include "notice_sending.h"

#include <QThread>

namespace corvand {

NoticeSending::NoticeSending(QObject* parent) : QObject(parent) {}

NoticeSending::~NoticeSending() {
  // A send under way is waited for: its claims are confirmed rather than left to be sent again.
  if (thread_) thread_->wait();
}

void NoticeSending::Send(const NotifySettings& settings) {
  if (settings.sinks.isEmpty() || thread_) return;
  thread_ = QThread::create([this, settings] {
    const NotifyResult result = SendNotices(settings);
    if (!result.problems.isEmpty()) {
      QMetaObject::invokeMethod(
          this, [this, problems = result.problems] { Q_EMIT Problems(problems); },
          Qt::QueuedConnection);
    }
  });
  // Owned here too: a window closed before the thread's end was handled still frees it.
  thread_->setParent(this);
  connect(thread_, &QThread::finished, this, [this] {
    thread_->deleteLater();
    thread_ = nullptr;
  });
  thread_->start();
}

}  // namespace corvand
