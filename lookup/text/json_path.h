// A path into a JSON reply, as a site's description writes it: names joined by ".", each with
// any number of "[N]" after it ("data.list[0].icp"; "[0].icp" into a list at the top). Read
// with Qt's JSON reader; only the walk is ours. Pure.
#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>
#include <variant>

namespace corvand {

class JsonPath {
 public:
  // Nullopt for a path that is not of that form (an empty name, an unclosed "[", a blank).
  static std::optional<JsonPath> Parse(QStringView text);

  // The value the path leads to from `root`; nullopt where a step is missing (no such name, an
  // index past the end, a step into a value of another kind). The empty path is the root.
  std::optional<QJsonValue> In(const QJsonValue& root) const;

  const QString& Text() const { return text_; }
  bool Empty() const { return steps_.isEmpty(); }

 private:
  QString text_;
  QList<std::variant<QString, qsizetype>> steps_;
};

// A scalar as text, as a description compares it: a string as it is, a number without a
// needless ".0", true/false, null; a list or an object is no scalar: nullopt.
std::optional<QString> JsonScalarText(const QJsonValue& value);

}  // namespace corvand
