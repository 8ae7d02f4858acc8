/*
 * Reads a fetched reply into a SiteReading (slow down, no details, not filed, filed with its
 * number, or misfit), and reads a first request's reply for its token. HTML is decoded to text,
 * unwrapped from any document.write script, checked against the configured texts, and then read by
 * markers or by the number pattern. JSON is first searched as raw UTF-8 bytes for the configured
 * texts, then parsed, tested against the conditions, and read through RecordPath and NumberField.
 * A filed number is always returned with a leading space.
 */
#include "sites/reply_reader.h"

#include "text/page_text.h"
#include "text/quoted_text.h"
#include "text/script_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

using Kind = SiteReading::Kind;

// Accepts "utf-8" and "utf8" in any case, and no other spelling.
bool IsUtf8(QByteArrayView charset) {
  return charset.compare("utf-8", Qt::CaseInsensitive) == 0 ||
         charset.compare("utf8", Qt::CaseInsensitive) == 0;
}

// The bytes of a JSON reply in UTF-8, which is what the reader takes: as they came, unless the
// reply or the site names another charset.
QByteArray JsonBytes(const FetchedPage& page, QByteArrayView charset) {
  // A charset named in Content-Type outranks the site's charset. For example, "application/json;
  // charset=iso-8859-1" has its body decoded and re-encoded as UTF-8.
  const std::optional<QByteArray> named = CharsetFromContentType(page.contentType);
  const QByteArrayView used = named ? QByteArrayView(*named) : charset;
  if (used.isEmpty() || IsUtf8(used)) return page.body;
  return PageText(page.body, page.contentType, charset).toUtf8();
}

// The reply's JSON, its JSONP call unwrapped; nullopt when it is no JSON.
std::optional<QJsonValue> ParseJson(const QByteArray& bytes) {
  QJsonParseError error{};
  // On a parse failure the bytes are tried again as a JSONP call, such as cb({...}), using
  // JsonpInner.
  QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError) {
    const std::optional<QByteArrayView> inner = JsonpInner(bytes);
    if (!inner) return std::nullopt;
    document = QJsonDocument::fromJson(inner->toByteArray(), &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
  }
  if (document.isObject()) return QJsonValue(document.object());
  if (document.isArray()) return QJsonValue(document.array());
  return std::nullopt;
}

// Null, undefined, an empty array or object, a blank string and false count as empty; every
// number, 0 included, does not.
bool Empty(const QJsonValue& value) {
  if (value.isNull() || value.isUndefined()) return true;
  if (value.isArray()) return value.toArray().isEmpty();
  if (value.isObject()) return value.toObject().isEmpty();
  if (value.isString()) return value.toString().trimmed().isEmpty();
  if (value.isBool()) return !value.toBool();
  return false;
}

}  // namespace

// False when the path is missing or leads to a value with no scalar text. Otherwise the text must
// equal one of the values exactly.
bool ReplyReader::Condition::Holds(const QJsonValue& root) const {
  const std::optional<QJsonValue> found = path.In(root);
  if (!found) return false;
  const std::optional<QString> text = JsonScalarText(*found);
  return text && values.contains(*text);
}

QString ReplyReader::Misfit(const QString& what) const {
  return u"the reply of site %1 does not fit its description: %2"_s.arg(ShownText(site), what);
}

SiteReading ReplyReader::Read(const FetchedPage& page, QByteArrayView charset) const {
  if (format == Format::Json) return ReadJson(page, charset);
  QString text = PageText(page.body, page.contentType, charset);
  // A script that writes the page: the page is what it writes.
  if (const std::optional<QString> written = DocumentWriteText(text)) text = *written;
  return ReadPage(text);
}

// The order sets precedence: a slow-down text wins over blocked or invalid texts, and both win
// over any answer.
SiteReading ReplyReader::ReadPage(const QString& text) const {
  if (slowDownText && text.contains(slowDownText->text)) {
    return {Kind::SlowDown,
            {},
            u"site %1 says to slow down (its reply holds %2)"_s.arg(ShownText(site),
                                                                    slowDownText->key)};
  }
  if ((blockedText && text.contains(blockedText->text)) ||
      (invalidText && text.contains(invalidText->text))) {
    return {Kind::NoDetails, {}, {}};
  }
  // Every MarkerReading kind returns, so the pattern reading below runs only for the Pattern
  // format.
  if (format == Format::Markers) {
    const MarkerReading read = markers->Read(text);
    switch (read.kind) {
      case MarkerReading::Kind::NoDetails:
        return {Kind::NoDetails, {}, {}};
      case MarkerReading::Kind::NotFiled:
        return {Kind::NotFiled, {}, {}};
      case MarkerReading::Kind::Filed:
        return {Kind::Filed, read.value, {}};
      case MarkerReading::Kind::CloseBeforeOpen:
        return {Kind::Misfit,
                {},
                Misfit(u"LinkCloseMarker stands before the end of LinkOpenMarker, so no "
                       "number can stand between them"_s)};
    }
  }
  // A regular expression, searched from the details marker on when there is one.
  if (!notFiledText.isEmpty() && text.contains(notFiledText)) return {Kind::NotFiled, {}, {}};
  // With a details marker, the search starts where the marker begins, and a page without the
  // marker has no details.
  qsizetype from = 0;
  if (!detailsMarker.isEmpty()) {
    from = text.indexOf(detailsMarker);
    if (from < 0) return {Kind::NoDetails, {}, {}};
  }
  const QRegularExpressionMatch match = pattern->match(text, from);
  if (!match.hasMatch()) {
    // Within the details the number's absence is the answer; without them nothing says so.
    return {detailsMarker.isEmpty() ? Kind::NoDetails : Kind::NotFiled, {}, {}};
  }
  // Group 1 is trimmed. A match whose group is blank means not filed, and a filed number is
  // returned as, for example, " 12345".
  const QString number = match.captured(1).trimmed();
  if (number.isEmpty()) return {Kind::NotFiled, {}, {}};
  return {Kind::Filed, u' ' + number, {}};
}

SiteReading ReplyReader::ReadJson(const FetchedPage& page, QByteArrayView charset) const {
  const QByteArray bytes = JsonBytes(page, charset);
  // The texts are looked for in the raw bytes before parsing, so they can match anywhere, keys
  // included.
  const auto holds = [&bytes](const std::optional<Words>& words) {
    return words && bytes.contains(words->utf8);
  };
  if (holds(slowDownText)) {
    return {Kind::SlowDown,
            {},
            u"site %1 says to slow down (its reply holds %2)"_s.arg(ShownText(site),
                                                                    slowDownText->key)};
  }
  if (holds(blockedText) || holds(invalidText)) return {Kind::NoDetails, {}, {}};
  const std::optional<QJsonValue> root = ParseJson(bytes);
  // No JSON at all: a page in front of the site (a block page, a gateway's) that the policy
  // judges as any page without an answer.
  if (!root) return {Kind::NoDetails, {}, {}};
  // Conditions are tested in a fixed order: slow down, then blocked and invalid, then not filed,
  // each list in its file order.
  for (const Condition& condition : slowDownWhen) {
    if (condition.Holds(*root)) {
      return {Kind::SlowDown,
              {},
              u"site %1 says to slow down (%2)"_s.arg(ShownText(site), condition.key)};
    }
  }
  for (const QList<Condition>* list : {&blockedWhen, &invalidWhen}) {
    for (const Condition& condition : *list) {
      if (condition.Holds(*root)) return {Kind::NoDetails, {}, {}};
    }
  }
  for (const Condition& condition : notFiledWhen) {
    if (condition.Holds(*root)) return {Kind::NotFiled, {}, {}};
  }
  QJsonValue record = *root;
  // An empty RecordPath leaves the whole reply as the record.
  if (recordPath && !recordPath->Empty()) {
    const std::optional<QJsonValue> found = recordPath->In(*root);
    if (!found) {
      return {Kind::Misfit,
              {},
              Misfit(u"RecordPath %1 is not in it"_s.arg(QuotedText(recordPath->Text())))};
    }
    record = *found;
  }
  // A list of records: the first is the answer, none is "not filed".
  if (record.isArray()) {
    const QJsonArray list = record.toArray();
    if (list.isEmpty()) return {Kind::NotFiled, {}, {}};
    record = list.first();
  }
  if (Empty(record)) return {Kind::NotFiled, {}, {}};
  const std::optional<QJsonValue> field = numberField->In(record);
  if (!field) {
    return {Kind::Misfit,
            {},
            Misfit(u"NumberField %1 is not in its record"_s.arg(QuotedText(numberField->Text())))};
  }
  // A field that is empty, such as null, "", or false, means not filed, not a misfit.
  if (Empty(*field)) return {Kind::NotFiled, {}, {}};
  const std::optional<QString> number = JsonScalarText(*field);
  if (!number) {
    return {Kind::Misfit,
            {},
            Misfit(u"NumberField %1 is a list or an object, not a number's text"_s.arg(
                QuotedText(numberField->Text())))};
  }
  return {Kind::Filed, u' ' + number->trimmed(), {}};
}

// TokenPath is tried first, although MakeDescribedKind never allows both. With neither set, the
// reading succeeds with an empty token.
FirstReading ReplyReader::ReadToken(const FetchedPage& page, QByteArrayView charset,
                                    const std::optional<JsonPath>& tokenPath,
                                    const std::optional<QRegularExpression>& tokenPattern) const {
  const QString first = u"the first request's reply of site %1"_s.arg(ShownText(site));
  if (tokenPath) {
    const std::optional<QJsonValue> root = ParseJson(JsonBytes(page, charset));
    if (!root) return {false, {}, first + u" is not JSON, where TokenPath is read"_s};
    const std::optional<QJsonValue> found = tokenPath->In(*root);
    const std::optional<QString> token = found ? JsonScalarText(*found) : std::nullopt;
    // A missing value, a null, or an empty text all count as no token.
    if (!token || token->isEmpty() || found->isNull()) {
      return {false, {}, first + u" has no TokenPath %1"_s.arg(QuotedText(tokenPath->Text()))};
    }
    return {true, *token, {}};
  }
  if (tokenPattern) {
    const QString text = PageText(page.body, page.contentType, charset);
    const QRegularExpressionMatch match = tokenPattern->match(text);
    // A match whose first group is empty counts as no token.
    if (!match.hasMatch() || match.captured(1).isEmpty()) {
      return {false, {}, first + u" has nothing TokenPattern matches"_s};
    }
    return {true, match.captured(1), {}};
  }
  return {true, {}, {}};
}

}  // namespace corvand
