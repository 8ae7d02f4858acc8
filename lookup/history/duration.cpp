/*
 * Parses a whole number followed by a unit letter into seconds, and writes a length back in the
 * largest unit that divides it evenly. Both directions walk one unit table, ordered from weeks
 * down to seconds. Parse errors quote the given text and end with a hint showing the accepted
 * form.
 */
#include "history/duration.h"

#include "text/quoted_text.h"

#include <array>

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

struct Unit {
  char16_t letter;
  std::chrono::seconds length;
};

constexpr std::array<Unit, 5> kUnits{{
    {u'w', std::chrono::weeks(1)},
    {u'd', std::chrono::days(1)},
    {u'h', std::chrono::hours(1)},
    {u'm', std::chrono::minutes(1)},
    {u's', std::chrono::seconds(1)},
}};

ParsedDuration Error(QStringView text, const QString& why) {
  return {std::nullopt, QuotedText(text) + u" is no length of time: "_s + why +
                            u" (a whole number and a unit: s, m, h, d or w, as 12h or 7d)"_s};
}

}  // namespace

ParsedDuration ParseDuration(QStringView text) {
  if (text.isEmpty()) return Error(text, u"it is empty"_s);
  // For "12h", digits is "12" and letter is 'h'.
  const QStringView digits = text.chopped(1);
  const char16_t letter = text.back().unicode();
  const Unit* unit = nullptr;
  for (const Unit& u : kUnits) {
    if (u.letter == letter) unit = &u;
  }
  if (!unit) {
    // For "12", the last character '2' is a digit, so the unit is missing rather than unknown.
    return Error(text, letter >= u'0' && letter <= u'9' ? u"the unit is missing"_s
                                                        : u"the unit is unknown"_s);
  }
  if (digits.isEmpty()) return Error(text, u"the number is missing"_s);
  // Digits only, and few enough that the product below cannot overflow before the bound.
  std::chrono::seconds::rep count = 0;
  for (const QChar c : digits) {
    if (c < u'0' || c > u'9') return Error(text, u"the number is not a whole number"_s);
    count = count * 10 + (c.unicode() - u'0');
    if (count > kMaxDuration.count()) return Error(text, u"it is longer than ten years"_s);
  }
  const std::chrono::seconds value = count * unit->length;
  // For "3654d", the count 3654 passes the digit check, but 3654 days is more than the 3653-day
  // bound.
  if (value > kMaxDuration) return Error(text, u"it is longer than ten years"_s);
  return {value, {}};
}

QString DurationOptionText(std::chrono::seconds duration) {
  for (const Unit& unit : kUnits) {
    // Units are tried from weeks down, so 129600 s is not a whole number of weeks or days but is
    // 36 hours, giving "36h".
    if (duration.count() != 0 && duration % unit.length == std::chrono::seconds(0)) {
      return QString::number(duration / unit.length) + QChar(unit.letter);
    }
  }
  // Reached for zero, which every unit would divide, so zero is written as "0s".
  return QString::number(duration.count()) + u's';
}

}  // namespace corvand
