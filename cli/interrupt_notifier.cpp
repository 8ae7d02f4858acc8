/*
 * Relays each signal that platform::StopRequests reports as Interrupted, passing Third::EndProcess
 * for a third signal.
 */
#include "interrupt_notifier.h"

namespace corvand {

InterruptNotifier::InterruptNotifier(QObject* parent)
    : QObject(parent),
      requests_(std::make_unique<platform::StopRequests>(
          this, [this](int signal) { Q_EMIT Interrupted(signal); },
          platform::StopRequests::Third::EndProcess)) {}

InterruptNotifier::~InterruptNotifier() = default;

}  // namespace corvand
