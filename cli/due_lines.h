// --due: the plan's lookups narrowed to what is due (run/due_plan.h), read from the history
// before the run. Served lines become records from the history, marked cached; lines never
// answered and over the budget become skipped records that say so; the rest are looked up,
// oldest first.
#pragma once

#include "cli_options.h"
#include "line_plan.h"

#include <QString>

namespace corvand {

// The reason a line over the budget is recorded with.
QString WaitingReason(int budget);

// Narrows `plan` as `options.history` asks (due, maxAge, budget); a plan of a run without --due
// stays as it is. A history that cannot be read is as one without answers: it says so through
// `warn`, and the budget still holds.
void ApplyDue(LinePlan& plan, const CliOptions& options,
              const std::function<void(const QString&)>& warn);

}  // namespace corvand
