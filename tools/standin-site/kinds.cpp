/*
 * Builds each kind's answer bytes and Content-Type as plain functions of the answer, domain and
 * filing, together with the checks the routes apply to request input. KindAnswer picks the writer
 * by kind. The two HTML kinds go through HtmlAnswer to ResultPage or a short page. The JSON kinds
 * use hand-written JSON so their keys keep their order. JSONP and docwrite wrap JSON or a div in a
 * line of script. JsonString and SingleQuotedJs escape the variable text, the domain and the
 * number, so it stays inside its string literal.
 */
#include "kinds.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace corvand::standin {
namespace {

const QByteArray kJson = QByteArrayLiteral("application/json; charset=utf-8");
const QByteArray kScript = QByteArrayLiteral("application/javascript; charset=utf-8");
const QByteArray kHtml = QByteArrayLiteral("text/html; charset=utf-8");

// The text is encoded as UTF-8 to match the charset=utf-8 that every constant above declares.
Page Utf8(const QString& text, const QByteArray& contentType) {
  return Page{text.toUtf8(), contentType};
}

// The words are inserted unescaped; the callers pass only fixed text.
QString HtmlSaying(const QString& words) {
  return u"<html><body><p>%1</p></body></html>"_s.arg(words);
}

// The JSON kinds: their keys in the order the sites write them, which QJsonObject would sort.
QByteArray RelayJson(Answer answer, const QString& domain, const QString& number) {
  // Filed writes both domain and number. For domain "a.cn" and number "X-1" the result is
  // {"code":200,"msg":"ok","data":{"domain":"a.cn","icp":"X-1"}}. NotFiled writes data as null.
  switch (answer) {
    case Answer::Filed:
      return "{\"code\":200,\"msg\":\"ok\",\"data\":{\"domain\":" + JsonString(domain) +
             ",\"icp\":" + JsonString(number) + "}}";
    case Answer::NotFiled:
      return "{\"code\":200,\"msg\":\"ok\",\"data\":null}";
    case Answer::NameInvalid:
      return u"{\"code\":400,\"msg\":\"域名格式错误\"}"_s.toUtf8();
    case Answer::TooMany:
      return u"{\"code\":429,\"msg\":\"请求过于频繁\"}"_s.toUtf8();
    case Answer::Blocked:
      return u"{\"code\":403,\"msg\":\"访问被拒绝\"}"_s.toUtf8();
  }
  // Reached only for a value outside the enum, and gives an empty body.
  return {};
}

QByteArray PostJson(Answer answer, const QString& domain, const QString& number) {
  // NotFiled is an empty list rather than null. Every error answer carries success false with a
  // fixed code word.
  switch (answer) {
    case Answer::Filed:
      return "{\"success\":true,\"result\":{\"list\":[{\"serviceLicence\":" + JsonString(number) +
             ",\"domain\":" + JsonString(domain) + "}]}}";
    case Answer::NotFiled:
      return "{\"success\":true,\"result\":{\"list\":[]}}";
    case Answer::NameInvalid:
      return "{\"success\":false,\"error\":\"INVALID_DOMAIN\"}";
    case Answer::TooMany:
      return "{\"success\":false,\"error\":\"RATE_LIMITED\"}";
    case Answer::Blocked:
      return "{\"success\":false,\"error\":\"BLOCKED\"}";
  }
  return {};
}

// Unlike the relay and post-json answers, this one never repeats the domain, so only the number is
// needed.
QByteArray TokenJson(Answer answer, const QString& number) {
  switch (answer) {
    case Answer::Filed:
      return "{\"status\":\"ok\",\"data\":{\"record\":{\"licence\":" + JsonString(number) + "}}}";
    case Answer::NotFiled:
      return "{\"status\":\"ok\",\"data\":{\"record\":null}}";
    case Answer::NameInvalid:
      return "{\"status\":\"invalid\",\"message\":\"bad domain\"}";
    case Answer::TooMany:
      return "{\"status\":\"limit\",\"message\":\"quota exceeded\"}";
    case Answer::Blocked:
      return "{\"status\":\"denied\",\"message\":\"blocked\"}";
  }
  return {};
}

// NotFiled keeps the icp key with an empty string rather than dropping it. That means a client
// must test for the empty value.
QByteArray JsonpJson(Answer answer, const QString& number) {
  switch (answer) {
    case Answer::Filed:
      return "{\"icp\":" + JsonString(number) + "}";
    case Answer::NotFiled:
      return "{\"icp\":\"\"}";
    case Answer::NameInvalid:
      return "{\"error\":\"invalid\"}";
    case Answer::TooMany:
      return "{\"error\":\"too many requests\"}";
    case Answer::Blocked:
      return "{\"error\":\"blocked\"}";
  }
  return {};
}

// The div inside the string; only the number is escaped, the site's own tags are written as
// they are.
QByteArray DocwriteDiv(Answer answer, const QString& number) {
  // The fixed texts hold no quote, backslash or line end, so only the number needs SingleQuotedJs
  // to stay inside document.write's quotes.
  switch (answer) {
    case Answer::Filed:
      return "<div class=\"icp\">" + SingleQuotedJs(number) + "</div>";
    case Answer::NotFiled:
      return u"<div class=\"icp\">未备案</div>"_s.toUtf8();
    case Answer::NameInvalid:
      return u"<div class=\"err\">域名无效</div>"_s.toUtf8();
    case Answer::TooMany:
      return u"<div class=\"err\">查询太频繁</div>"_s.toUtf8();
    case Answer::Blocked:
      return u"<div class=\"err\">IP已被封禁</div>"_s.toUtf8();
  }
  return {};
}

// The two HTML kinds: the result pages for what the data holds, short pages for the rest.
Page HtmlAnswer(Kind kind, Answer answer, const QString& domain,
                const std::optional<Filing>& filing, const Style& style) {
  // Only Classic follows style.markup; CookieHtml always writes Modern pages.
  const Markup markup = kind == Kind::Classic ? style.markup : Markup::Modern;
  switch (answer) {
    // The too-many and non-classic block pages are always UTF-8 with kHtml, whatever the filing's
    // charset. Only ResultPage takes the filing.
    case Answer::TooMany:
      return Utf8(HtmlSaying(u"访问过于频繁，请稍后再试"_s), kHtml);
    case Answer::Blocked:
      // The classic site's block page, in either markup, is its page for a domain it does not
      // know.
      if (kind == Kind::Classic) return ResultPage(domain, std::nullopt, style.pageBytes, markup);
      return Utf8(HtmlSaying(u"您的访问已被拦截"_s), kHtml);
    // Filed, NotFiled and NameInvalid all go to ResultPage, which decides the page from the filing
    // itself rather than from answer.
    default:
      return ResultPage(domain, filing, style.pageBytes, markup);
  }
}

}  // namespace

// Each name is compared with KindName, so the names exist only in KindName. A kind left out of
// this list could never be chosen by name.
std::optional<Kind> KindByName(std::string_view name) {
  for (const Kind kind : {Kind::Classic, Kind::Relay, Kind::PostJson, Kind::CookieHtml,
                          Kind::TokenJson, Kind::Jsonp, Kind::Docwrite}) {
    if (name == KindName(kind)) return kind;
  }
  return std::nullopt;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Classic:
      return "classic";
    case Kind::Relay:
      return "relay";
    case Kind::PostJson:
      return "post-json";
    case Kind::CookieHtml:
      return "cookie-html";
    case Kind::TokenJson:
      return "token-json";
    case Kind::Jsonp:
      return "jsonp";
    case Kind::Docwrite:
      return "docwrite";
  }
  return "";
}

const char* LookupPath(Kind kind) {
  switch (kind) {
    case Kind::Classic:
      return "/search/";
    case Kind::Relay:
      return "/api/icp?domain=";
    case Kind::PostJson:
      return "/v1/icp/query";
    case Kind::CookieHtml:
      return "/query?domain=";
    case Kind::TokenJson:
      return "/api/v2/icp/";
    case Kind::Jsonp:
      return "/jsonp?callback=callback&name=";
    case Kind::Docwrite:
      return "/js/query.js?d=";
  }
  return "";
}

// A NoDetails row and a domain missing from the table both end as NameInvalid.
Answer AnswerFor(const std::optional<Filing>& filing) {
  if (!filing) return Answer::NameInvalid;
  switch (filing->kind) {
    case Filing::Kind::Filed:
      return Answer::Filed;
    case Filing::Kind::NotFiled:
      return Answer::NotFiled;
    case Filing::Kind::NoDetails:
      return Answer::NameInvalid;
  }
  return Answer::NameInvalid;
}

Page KindAnswer(Kind kind, Answer answer, const QString& domain,
                const std::optional<Filing>& filing, const Style& style) {
  // The number is empty when there is no filing. The writers read it only in their Filed case,
  // which AnswerFor gives only for a Filed row.
  const QString number = filing ? filing->number : QString();
  switch (kind) {
    case Kind::Classic:
    case Kind::CookieHtml:
      return HtmlAnswer(kind, answer, domain, filing, style);
    case Kind::Relay:
      return Page{RelayJson(answer, domain, number), kJson};
    case Kind::PostJson:
      return Page{PostJson(answer, domain, number), kJson};
    case Kind::TokenJson:
      return Page{TokenJson(answer, number), kJson};
    case Kind::Jsonp:
      // For callback "cb" and a Filed number "X", the body is cb({"icp":"X"});.
      return Page{style.callback + '(' + JsonpJson(answer, number) + ");", kScript};
    case Kind::Docwrite:
      // For a Filed number "X", the body is document.write('<div class="icp">X</div>');.
      return Page{"document.write('" + DocwriteDiv(answer, number) + "');", kScript};
  }
  return {};
}

QByteArray JsonString(const QString& text) {
  // A one-element array is serialized so that Qt does the escaping. The text a"b becomes ["a\"b"],
  // and mid(1, size - 2) keeps "a\"b", quotes included.
  QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  // ["..."]: the string without the brackets. Qt writes the line and paragraph separators as
  // they are, which JSON allows and older JavaScript (a JSONP answer) does not.
  array = array.mid(1, array.size() - 2);
  array.replace("\xE2\x80\xA8", "\\u2028");
  array.replace("\xE2\x80\xA9", "\\u2029");
  return array;
}

// Backslash and single quote get a backslash in front. Line ends and U+2028/U+2029 become escapes.
// "</" becomes "<\/", so "</script>" is written as "<\/script>".
QByteArray SingleQuotedJs(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == u'\\' || c == u'\'') {
      out += u'\\';
      out += c;
    } else if (c == u'<' && i + 1 < text.size() && text.at(i + 1) == u'/') {
      out += u"<\\"_s;
    } else if (c == u'\n') {
      // A line end would end the string literal early.
      out += u"\\n"_s;
    } else if (c == u'\r') {
      out += u"\\r"_s;
    } else if (c == QChar(0x2028) || c == QChar(0x2029)) {
      out += u"\\u%1"_s.arg(c.unicode(), 4, 16);
    } else {
      out += c;
    }
  }
  return out.toUtf8();
}

// Percent-decoding happens only when a '%' is present, since Base64 itself never holds one.
std::optional<QString> NameFromBase64(const QByteArray& pathPart) {
  // Base64 holds no '%': what has one is still percent-encoded.
  const QByteArray text =
      pathPart.contains('%') ? QByteArray::fromPercentEncoding(pathPart) : pathPart;
  // The pattern demands full padding in the standard alphabet. A part of six characters such as
  // "abcdef" fails, because the last group of two needs "==". The URL-safe characters '-' and '_'
  // fail too.
  static const QRegularExpression padded(
      u"^(?:[A-Za-z0-9+/]{4})*"
      u"(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$"_s);
  // fromLatin1 turns each byte into one character, so a byte outside ASCII can never match the
  // pattern.
  if (!padded.match(QString::fromLatin1(text)).hasMatch()) return std::nullopt;
  const auto decoded =
      QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  // Stateless decoding of the whole input at once, so hasError reports any invalid UTF-8. The name
  // is then refused rather than kept with replacement characters.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString name = utf8(*decoded);
  if (utf8.hasError()) return std::nullopt;
  return name;
}

// Only an object with a string "domain" yields a name; other keys are ignored. {"domain":5}, an
// array, or text that is not JSON all give nullopt.
std::optional<QString> NameFromJsonBody(const QByteArray& body) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonValue domain = document.object().value(u"domain"_s);
  if (!domain.isString()) return std::nullopt;
  return domain.toString();
}

bool IsJsonMediaType(const QByteArray& contentType) {
  // For "Application/JSON; charset=utf-8" the part before ';' is trimmed and compared without
  // case, and matches. "application/json-seq" and an empty header do not.
  const qsizetype semicolon = contentType.indexOf(';');
  return contentType.left(semicolon < 0 ? contentType.size() : semicolon)
             .trimmed()
             .compare("application/json", Qt::CaseInsensitive) == 0;
}

// Anything outside the allowed set, such as '(' or a quote, returns false, and the jsonp route
// turns that into 400.
bool IsCallbackName(const QByteArray& callback) {
  if (callback.isEmpty()) return false;
  for (const char c : callback) {
    const bool letterOrDigit =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && c != '_' && c != '$' && c != '.') return false;
  }
  return true;
}

}  // namespace corvand::standin
