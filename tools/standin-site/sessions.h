// The sessions the gated kinds hand out: cookie-html's sids and token-json's tokens. A client
// must come back for a new one when its own has been used up or has grown too old, so that a
// reader of such a site is tried on renewing it. Thread-safe.
#pragma once

#include <QByteArray>
#include <QHash>
#include <chrono>
#include <mutex>
#include <optional>

namespace corvand::standin {

class Sessions {
 public:
  // Each session serves `lifetime` lookups (none: any number), for `maxAge` (none: for good).
  Sessions(std::optional<int> lifetime, std::optional<std::chrono::seconds> maxAge)
      : lifetime_(lifetime), maxAge_(maxAge) {}

  // A new session: 32 random hexadecimal digits.
  QByteArray Issue();

  // A lookup made with `id`: whether it is a session handed out, not used up and not too old.
  // It counts as one of the session's lookups.
  bool Use(const QByteArray& id);

 private:
  struct Session {
    int uses = 0;
    std::chrono::steady_clock::time_point issued;
  };
  const std::optional<int> lifetime_;
  const std::optional<std::chrono::seconds> maxAge_;
  std::mutex mutex_;
  QHash<QByteArray, Session> sessions_;
};

}  // namespace corvand::standin
