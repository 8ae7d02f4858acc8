// One HTTP exchange with the lookup site, carried by libcurl.
#pragma once

#include "request.h"

#include <QByteArray>
#include <QString>
#include <chrono>

namespace corvand {

// No wait is unbounded: connecting, each silence on the line, and the whole fetch have their
// limits, and so has the body, so a site that streams forever cannot exhaust memory.
struct FetchLimits {
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds idleTimeout{30'000};
  std::chrono::milliseconds overallDeadline{120'000};
  qint64 maxBodyBytes = qint64{64} * 1024 * 1024;
};

struct FetchedPage {
  bool ok = false;          // a 2xx reply whose body was read (204: empty body)
  long httpStatus = 0;      // the final status code, 0 when none was read
  QByteArray body;          // empty unless ok
  QByteArray contentType;   // the reply's Content-Type value as sent, empty when absent
  QString failureReason;    // when !ok: a reason a user can act on ("connection refused", ...)
};

// Opens a fresh IPv4 connection without proxy, sends exactly RequestBytes(request), reads the
// reply and closes the connection. Never throws.
FetchedPage FetchPage(const LookupRequest& request, const FetchLimits& limits);

}  // namespace corvand
