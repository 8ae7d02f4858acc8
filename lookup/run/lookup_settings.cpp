#include "run/lookup_settings.h"

#include <QThread>
#include <cerrno>
#include <cstring>

namespace corvand {

std::optional<QString> LookupSettings::DefaultStartThread(QThread& thread) {
  thread.start();
  if (thread.isRunning() || thread.isFinished()) return std::nullopt;
  // QThread tells why only in a warning. What is left once it has retried without a
  // scheduling policy is the system running short of threads or memory for a stack, which
  // pthread_create reports as EAGAIN.
  return QString::fromLocal8Bit(std::strerror(EAGAIN));
}

}  // namespace corvand
