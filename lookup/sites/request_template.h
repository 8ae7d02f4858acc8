// A value of a site's description that goes into a request: text with places for the name
// ("{name}", "{name:url}", "{name:base64}"), what the first request handed out ("{token}") and an
// environment variable ("{env:NAME}", read once, when the description is), so a secret need not
// stand in the file. Each value goes in as the place it fills needs it. Pure.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

namespace corvand {

// Where a filled value goes, and so how what fills it is encoded.
enum class TemplatePlace {
  Address,   // a request target: bytes outside printable ASCII (and "#") as %XX
  FormBody,  // application/x-www-form-urlencoded: all but letters, digits and "-._~" as %XX
  JsonBody,  // inside a JSON string: escaped as JSON escapes a string's characters
  Header,    // a header's value: control characters as %XX, so the value stays one line
};

class RequestTemplate {
 public:
  // `environment` gives a variable's value, nullopt when it is not set. Nullopt when the text
  // holds a place this program does not know, or names a variable that is not set: `error`
  // says which, in words that never hold a variable's value.
  static std::optional<RequestTemplate> Parse(
      QStringView text, const std::function<std::optional<QString>(const QString&)>& environment,
      QString* error);

  bool HasName() const;
  bool HasToken() const;
  const QString& Text() const { return text_; }  // as written, "{env:NAME}" and all

  // The value with `name` and `token` in their places, for `place`. Text written in the value
  // goes as it is (UTF-8).
  QByteArray Fill(TemplatePlace place, QStringView name, QStringView token) const;

 private:
  struct Piece {
    enum class Kind { Text, Name, NameUrl, NameBase64, Token, Env };
    Kind kind = Kind::Text;
    QString text;      // Env: the variable's value
    QByteArray bytes;  // Text: the text in UTF-8, as every request sends it
  };
  QString text_;
  QList<Piece> pieces_;
};

// How a place of its kind encodes `value`.
QByteArray EncodedFor(TemplatePlace place, QStringView value);

}  // namespace corvand
