// The kinds of lookup site the stand-in can be: the classic result pages, and sites that answer
// in JSON, want a POST, a cookie or a token first, or wrap their answer in JSONP or
// document.write. Here the answers of each kind as pure functions of the filing; the routes
// that serve them are in kind_routes.*.
#pragma once

#include "filings.h"
#include "pages.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <string_view>

namespace corvand::standin {

enum class Kind { Classic, Relay, PostJson, CookieHtml, TokenJson, Jsonp, Docwrite };

// "classic", "relay", "post-json", "cookie-html", "token-json", "jsonp", "docwrite".
std::optional<Kind> KindByName(std::string_view name);
const char* KindName(Kind kind);

// The path and query a lookup is asked at, the name placed after it (token-json: its Base64;
// post-json: in the body), for the banner.
const char* LookupPath(Kind kind);

// What a lookup is answered with.
enum class Answer {
  Filed,
  NotFiled,
  NameInvalid,  // a no-details row or a domain the data does not hold
  TooMany,      // the site says in words that it is asked too often
  Blocked,      // the site has begun to block
};

// The filed, not-filed or name-invalid answer for a row of the data (none: unknown).
Answer AnswerFor(const std::optional<Filing>& filing);

// How the HTML kinds write their pages, and the JSONP callback.
struct Style {
  qsizetype pageBytes = 0;
  Markup markup = Markup::Classic;  // classic only; cookie-html writes modern pages
  QByteArray callback = QByteArrayLiteral("callback");
};

// The body and Content-Type of `answer` for `domain` in `kind`. `filing` gives the number and
// the charset of the HTML pages.
Page KindAnswer(Kind kind, Answer answer, const QString& domain,
                const std::optional<Filing>& filing, const Style& style = {});

// `text` as a JSON string, quotes and all.
QByteArray JsonString(const QString& text);

// `text` inside a single-quoted JavaScript string: it stays one string whatever it holds, and
// "</" cannot end the script element it may be written into.
QByteArray SingleQuotedJs(const QString& text);

// The name a token-json lookup asks about, from the last part of its path: Base64 of UTF-8
// (standard alphabet, padded), percent-encoded or not. None when it is not that.
std::optional<QString> NameFromBase64(const QByteArray& pathPart);

// The name a post-json lookup asks about: the string "domain" of a JSON object. None when the
// body is not that.
std::optional<QString> NameFromJsonBody(const QByteArray& body);

// Whether a Content-Type says JSON, whatever its parameters.
bool IsJsonMediaType(const QByteArray& contentType);

// Whether `callback` may name a JSONP callback: letters, digits, '_', '$' and '.', not empty.
bool IsCallbackName(const QByteArray& callback);

}  // namespace corvand::standin
