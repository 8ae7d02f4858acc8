/*
 * The default thread start returns whatever the worker's start returns.
 */
#include "run/lookup_settings.h"

#include "run/Unit2.h"

namespace corvand {

std::optional<QString> LookupSettings::DefaultStartThread(T1& worker) {
  return worker.start();
}

}  // namespace corvand
