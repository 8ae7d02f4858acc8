// The hostile answers of the stand-in site and of the tests' loopback site, as plain data: some
// names answered with an HTTP status (a 500, a 429 that asks to wait) instead of their page, so
// that a run can be tried against a site that refuses one name and serves the rest. Not
// thread-safe: the site that holds it locks around it.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace corvand::standin {

// Whether `name` matches `pattern` whole: '*' stands for any run of characters (none too), '?'
// for one; every other character for itself, case and all.
bool NameMatches(QStringView pattern, QStringView name);

// Names matching `pattern` are answered `status` with an empty body, with a Retry-After header
// when `retryAfter` is set: after the name's first `after` requests, which get its page, and for
// `times` of its requests (none: for good).
struct StatusRule {
  QString pattern{};
  int status = 500;
  std::optional<QByteArray> retryAfter{};
  int after = 0;
  std::optional<int> times{};
};

// "PATTERN:NUMBER", split at the last colon: the pattern and the number, from `low` to `high`.
// Nullopt when the text is not of that form, with `error` saying why.
struct PatternNumber {
  QString pattern;
  int number = 0;
};
std::optional<PatternNumber> ParsePatternNumber(QStringView text, int low, int high,
                                                QString* error);

class NameRules {
 public:
  struct Refusal {
    int status = 0;
    std::optional<QByteArray> retryAfter;
  };

  void Add(StatusRule rule);
  bool Empty() const { return rules_.isEmpty(); }

  // A request for `name` came: the status it gets under the first rule that matches it and
  // whose `after` is over and `times` not spent, or none (its page). Every request of the name
  // counts toward `after` and `times`, whichever rule answered it.
  std::optional<Refusal> Next(const QString& name);

 private:
  QList<StatusRule> rules_;
  QHash<QString, int> asked_;  // requests per name so far
};

}  // namespace corvand::standin
