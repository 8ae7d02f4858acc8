/*
 * Issues random session ids and checks each use against a per-session use count and age, with the
 * table guarded by one mutex.
 */
#include "sessions.h"

#include <QRandomGenerator>

#include <array>

namespace corvand::standin {

QByteArray Sessions::Issue() {
  std::array<quint32, 4> words{};
  // Four 32-bit words are 16 bytes, which hex-encode to 32 digits.
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  const QByteArray id =
      QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words).toHex();
  const std::lock_guard lock(mutex_);
  sessions_.insert(id, Session{0, std::chrono::steady_clock::now()});
  return id;
}

bool Sessions::Use(const QByteArray& id) {
  const std::lock_guard lock(mutex_);
  const auto found = sessions_.find(id);
  if (found == sessions_.end()) return false;
  // Checked before counting, so a lifetime of 3 admits three uses and the fourth erases the
  // session. Expired sessions leave the table only when presented again.
  const bool usedUp = lifetime_ && found->uses >= *lifetime_;
  const bool tooOld = maxAge_ && std::chrono::steady_clock::now() - found->issued >= *maxAge_;
  if (usedUp || tooOld) {
    sessions_.erase(found);
    return false;
  }
  ++found->uses;
  return true;
}

}  // namespace corvand::standin
