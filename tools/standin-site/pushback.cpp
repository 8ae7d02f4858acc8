/*
 * Matches names against wildcard patterns, parses PATTERN:NUMBER options, and decides per request
 * whether a name is refused. NameRules keeps its rules in the order they were added, plus a
 * request count per name that Next reads and bumps on each call.
 */
#include "pushback.h"

using namespace Qt::StringLiterals;

namespace corvand::standin {

bool NameMatches(QStringView pattern, QStringView name) {
  // Greedy with one step back to the last '*': linear for the patterns a command line holds.
  qsizetype p = 0;
  qsizetype n = 0;
  std::optional<qsizetype> star;
  qsizetype starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      starName = n;
    } else if (star) {
      p = *star + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

std::optional<PatternNumber> ParsePatternNumber(QStringView text, int low, int high,
                                                QString* error) {
  const qsizetype colon = text.lastIndexOf(u':');
  // A result of -1 (no colon) or 0 (empty pattern) is rejected; splitting at the last colon lets a
  // pattern contain colons.
  if (colon <= 0) {
    if (error) *error = u"takes PATTERN:NUMBER"_s;
    return std::nullopt;
  }
  bool ok = false;
  const int number = text.mid(colon + 1).toInt(&ok);
  if (!ok || number < low || number > high) {
    if (error) *error = u"takes PATTERN:NUMBER, the number from %1 to %2"_s.arg(low).arg(high);
    return std::nullopt;
  }
  return PatternNumber{text.left(colon).toString(), number};
}

void NameRules::Add(StatusRule rule) {
  rules_.append(std::move(rule));
}

std::optional<NameRules::Refusal> NameRules::Next(const QString& name) {
  // Post-increment, so a name's first request sees 0. With after 2 and times 1, requests 0 and 1
  // get the page, request 2 the refusal, and from request 3 on the page again.
  const int asked = asked_[name]++;
  for (const StatusRule& rule : std::as_const(rules_)) {
    if (!NameMatches(rule.pattern, name)) continue;
    if (asked < rule.after) continue;
    if (rule.times && asked >= rule.after + *rule.times) continue;
    return Refusal{rule.status, rule.retryAfter};
  }
  return std::nullopt;
}

}  // namespace corvand::standin
