#include "run_until_done.h"

#include "run/Unit2.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace corvand::test {

bool RunUntilDone(const std::function<void()>& start, const std::function<bool()>& finished,
                  std::chrono::milliseconds limit, const std::function<void()>& eachWake) {
  // A worker frees itself after its last event has been handled; the timer wakes the loop
  // now and then so that moment is noticed without an event of its own.
  QTimer wake;
  wake.start(5);
  const QDeadlineTimer deadline(limit);
  start();
  while (!(finished() && T1::LiveWorkers() == 0)) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (eachWake) eachWake();
  }
  return true;
}

bool RunUntilDone(RunController& controller, std::chrono::milliseconds limit,
                  const std::function<void()>& eachWake) {
  return RunUntilDone([&controller] { controller.Button3Click(); },
                      [&controller] { return controller.RunFinished(); }, limit, eachWake);
}

}  // namespace corvand::test
