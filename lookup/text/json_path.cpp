/*
 * Parses a path such as "data.list[0].icp" into a list of name and index steps, keeping the text
 * it came from. In walks those steps through a JSON value. JsonScalarText turns the scalar it
 * reaches into text for comparison.
 */
#include "text/json_path.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cmath>

namespace corvand {

std::optional<JsonPath> JsonPath::Parse(QStringView text) {
  JsonPath path;
  path.text_ = text.toString();
  // `at` moves forward only; each pass of the outer loop reads one name and the indexes written
  // after it.
  qsizetype at = 0;
  while (at < text.size()) {
    if (at > 0) {
      // After a step only "." and a name may follow.
      if (text[at] != u'.') return std::nullopt;
      ++at;
    }
    const qsizetype name = at;
    while (at < text.size() && text[at] != u'.' && text[at] != u'[') {
      if (text[at].isSpace() || text[at] == u']') return std::nullopt;
      ++at;
    }
    if (at > name) {
      path.steps_.append(text.sliced(name, at - name).toString());
    } else if (name != 0 || at >= text.size()) {
      return std::nullopt;  // an empty name; only the first step may be an index alone
    }
    while (at < text.size() && text[at] == u'[') {
      const qsizetype close = text.indexOf(u']', at);
      // Rejects an unclosed "[", an empty "[]", or more than nine digits, so the index fits in
      // qsizetype.
      if (close < 0 || close == at + 1 || close - at > 10) return std::nullopt;
      const QStringView digits = text.sliced(at + 1, close - at - 1);
      for (const QChar c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
      }
      path.steps_.append(digits.toLongLong());
      at = close + 1;
    }
    // Catches a path that opens with ".", where neither a name nor an index was read.
    if (at == name) return std::nullopt;
  }
  return path;
}

std::optional<QJsonValue> JsonPath::In(const QJsonValue& root) const {
  QJsonValue here = root;
  for (const auto& step : steps_) {
    if (const QString* name = std::get_if<QString>(&step)) {
      if (!here.isObject()) return std::nullopt;
      const QJsonObject object = here.toObject();
      const auto found = object.constFind(*name);
      if (found == object.constEnd()) return std::nullopt;
      here = *found;
    } else {
      const qsizetype index = std::get<qsizetype>(step);
      if (!here.isArray()) return std::nullopt;
      const QJsonArray array = here.toArray();
      // Parse admits digits only, so an index is never negative; only the end of the array needs
      // checking.
      if (index >= array.size()) return std::nullopt;
      here = array.at(index);
    }
  }
  return here;
}

std::optional<QString> JsonScalarText(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String:
      return value.toString();
    case QJsonValue::Double: {
      const double number = value.toDouble();
      // Whole numbers below 1e15 convert exactly, so 3.0 gives "3"; 2.5 or 1e20 goes through the
      // 17-digit form instead.
      if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 1e15) {
        return QString::number(static_cast<qint64>(number));
      }
      return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
      return QStringLiteral("null");
    default:
      return std::nullopt;
  }
}

}  // namespace corvand
