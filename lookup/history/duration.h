// A length of time as a user writes it on a command line or in a settings file: a whole
// number and a unit, "90s", "30m", "12h", "7d", "2w". Pure.
#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace corvand {

struct ParsedDuration {
  std::optional<std::chrono::seconds> value;
  QString error;  // when there is no value: what is wrong, naming the text as given
};

// Units s, m, h, d and w, in lower case, after a number of digits only (no sign, no
// blanks, no fraction). At most ten years, so every use of it stays far from overflow.
ParsedDuration ParseDuration(QStringView text);

// The shortest way ParseDuration reads back: "7d", "36h", "90s".
QString DurationOptionText(std::chrono::seconds duration);

inline constexpr std::chrono::seconds kMaxDuration = std::chrono::days(3653);

}  // namespace corvand
