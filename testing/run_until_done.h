// Drives one engine run on the current thread's event loop until the run is declared
// finished and every worker it dispatched has freed itself.
#pragma once

#include "run/run_controller.h"

#include <chrono>
#include <functional>

namespace corvand::test {

// Presses Start and runs the event loop. False when the run did not end within `limit`.
// `eachWake`, when given, runs on every turn of the loop (at least every few milliseconds),
// for probes that sample the run while it goes.
bool RunUntilDone(RunController& controller, std::chrono::milliseconds limit,
                  const std::function<void()>& eachWake = {});

// The same for a front end that starts and reports the run itself (the window): `start`
// presses Start, `finished` tells when the run has been declared finished.
bool RunUntilDone(const std::function<void()>& start, const std::function<bool()>& finished,
                  std::chrono::milliseconds limit, const std::function<void()>& eachWake = {});

}  // namespace corvand::test
