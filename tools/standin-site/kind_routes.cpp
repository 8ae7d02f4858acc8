/*
 * Serves one kind of lookup site over cpp-httplib. Install counts every request in a pre-routing
 * handler, then registers only the routes of the configured kind. Each route pulls the domain from
 * its own place in the request and then calls Answer. Answer asks Judge what the hostile settings
 * make of the domain. It then either sends Judge's status refusal, or looks the domain up in
 * table_ and writes KindAnswer's body. The counter and Judge share mutex_. sessions_ issues and
 * checks the sid cookies and tokens of the two gated kinds.
 */
#include "kind_routes.h"

#include <httplib.h>

#include <chrono>

using namespace Qt::StringLiterals;

namespace corvand::standin {
namespace {

// Pointer forms of the content types, for the const char* overload of SetBody.
const char* const kJson = "application/json; charset=utf-8";
const char* const kHtml = "text/html; charset=utf-8";

// The explicit size is passed along with the data, so the body's length comes from the QByteArray
// rather than from a terminating zero.
void SetBody(httplib::Response& response, const QByteArray& body, const QByteArray& contentType) {
  response.set_content(body.constData(), static_cast<size_t>(body.size()), contentType.constData());
}

// Text is encoded as UTF-8, which matches the charset=utf-8 in both constants above.
void SetBody(httplib::Response& response, const QString& text, const char* contentType) {
  SetBody(response, text.toUtf8(), QByteArray(contentType));
}

// A missing parameter comes back as the empty string, and Answer treats that as a name the table
// does not hold.
QString Param(const httplib::Request& request, const char* name) {
  return QString::fromStdString(request.get_param_value(name));
}

QByteArray Header(const httplib::Request& request, const char* name) {
  return QByteArray::fromStdString(request.get_header_value(name));
}

// Splits a header such as "theme=dark; sid=abc" at ';'. It returns the first pair named sid, after
// trimming, that sessions_.Use accepts, so a refused sid before an accepted one does not turn the
// client away. It returns empty when none is accepted, and the /query route reads that as no
// session.
QByteArray Sid(const QByteArray& cookieHeader, Sessions& sessions) {
  for (const QByteArray& pair : cookieHeader.split(';')) {
    const qsizetype equals = pair.indexOf('=');
    if (equals < 0 || pair.left(equals).trimmed() != "sid") continue;
    const QByteArray sid = pair.mid(equals + 1).trimmed();
    if (sessions.Use(sid)) return sid;
  }
  return {};
}

const QString kHomePage =
    u"<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
    u"<title>备案查询</title>\n</head>\n<body>\n"
    u"<form action=\"/query\"><input name=\"domain\"><button>查询</button></form>\n"
    u"</body>\n</html>\n"_s;

}  // namespace

// sessions_ reads settings_ rather than the moved-from argument. This works only because settings_
// is declared before sessions_, so it is initialised first. The 600 seconds match the expires_in
// that /auth announces.
KindSite::KindSite(SiteSettings settings, FilingTable table)
    : settings_(std::move(settings)),
      table_(std::move(table)),
      // A token says it lasts ten minutes, and does; a sid lasts as long as the site.
      sessions_(settings_.sessionLifetime,
                settings_.kind == Kind::TokenJson
                    ? std::optional<std::chrono::seconds>(std::chrono::seconds(600))
                    : std::nullopt) {}

KindSite::Verdict KindSite::Judge(const QString& domain) {
  const std::lock_guard lock(mutex_);
  Verdict verdict;
  // Judge computes all three verdicts. Answer then gives the refusal precedence over tooMany, and
  // tooMany over blocked.
  verdict.refusal = settings_.statusRules.Next(domain);
  for (const QString& pattern : std::as_const(settings_.sayTooMany)) {
    if (NameMatches(pattern, domain)) verdict.tooMany = true;
  }
  // requests_ already includes this request, since the pre-routing handler runs first. With
  // blockFrom 3, requests 1 and 2 pass, and the third and every later one is blocked.
  verdict.blocked = settings_.blockFrom && requests_ >= *settings_.blockFrom;
  return verdict;
}

void KindSite::Answer(const QString& domain, httplib::Response& response, const Style& style) {
  const Verdict verdict = Judge(domain);
  // A refusal without Retry-After, the --fail-names kind, leaves the body empty for every kind.
  // Only a 429 with Retry-After in a non-classic kind gets that kind's too-many body.
  if (verdict.refusal) {
    response.status = verdict.refusal->status;
    if (verdict.refusal->retryAfter) {
      response.set_header("Retry-After", verdict.refusal->retryAfter->toStdString());
      // The classic site's 429 has always been empty, and stays so.
      if (settings_.kind != Kind::Classic) {
        const Page page = KindAnswer(settings_.kind, Answer::TooMany, domain, std::nullopt, style);
        SetBody(response, page.body, page.contentType);
      }
    }
    return;
  }
  // An unknown domain leaves filing empty, which AnswerFor turns into NameInvalid. The HTML kinds
  // still receive the empty filing and write their page for an unknown domain.
  std::optional<Filing> filing;
  if (const auto found = table_.byDomain.constFind(domain); found != table_.byDomain.cend()) {
    filing = *found;
  }
  const standin::Answer answer = verdict.tooMany   ? Answer::TooMany
                                 : verdict.blocked ? Answer::Blocked
                                                   : AnswerFor(filing);
  const Page page = KindAnswer(settings_.kind, answer, domain, filing, style);
  SetBody(response, page.body, page.contentType);
}

void KindSite::Install(httplib::Server& server) {
  // This handler runs before routing for every path, including unknown ones and /requests-served.
  // Returning Unhandled lets normal routing go on, so requests_ counts every request.
  server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
    const std::lock_guard lock(mutex_);
    ++requests_;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  switch (settings_.kind) {
    case Kind::Classic:
      // The capture takes everything after /search/, including nothing. An empty capture is
      // answered as an unknown name.
      server.Get(R"(/search/(.*))",
                 [this](const httplib::Request& request, httplib::Response& response) {
                   Answer(QString::fromStdString(request.matches[1].str()), response);
                 });
      break;
    case Kind::Relay:
      // A missing name is answered as an invalid one.
      server.Get("/api/icp", [this](const httplib::Request& request, httplib::Response& response) {
        Answer(Param(request, "domain"), response);
      });
      break;
    case Kind::PostJson:
      server.Post(
          "/v1/icp/query", [this](const httplib::Request& request, httplib::Response& response) {
            // The media type is checked before the body, so a request without a JSON Content-Type
            // gets a bare 415 even when its body is valid.
            if (!IsJsonMediaType(Header(request, "Content-Type"))) {
              response.status = 415;
              return;
            }
            const std::optional<QString> domain =
                NameFromJsonBody(QByteArray::fromStdString(request.body));
            // A body without a string "domain" gets 400 and the invalid-name answer straight away.
            // Judge never sees it, so neither the hostile rules nor blocking apply to it.
            if (!domain) {
              response.status = 400;
              const Page page = KindAnswer(Kind::PostJson, Answer::NameInvalid, {}, std::nullopt);
              SetBody(response, page.body, page.contentType);
              return;
            }
            Answer(*domain, response);
          });
      // A GET on the query path gets 405 with Allow: POST rather than the 404 of an unknown route.
      server.Get("/v1/icp/query", [](const httplib::Request&, httplib::Response& response) {
        response.status = 405;
        response.set_header("Allow", "POST");
      });
      break;
    case Kind::CookieHtml:
      InstallCookieGate(server);
      break;
    case Kind::TokenJson:
      InstallTokenGate(server);
      break;
    case Kind::Jsonp:
      server.Get("/jsonp", [this](const httplib::Request& request, httplib::Response& response) {
        // The style is copied for each request, so one request's callback never reaches another
        // request or settings_. Without a callback parameter, the default in settings_.style is
        // kept.
        Style style = settings_.style;
        if (request.has_param("callback")) {
          style.callback = QByteArray::fromStdString(request.get_param_value("callback"));
          // A callback with any character outside the allowed set gets a bare 400, and Answer is
          // never called.
          if (!IsCallbackName(style.callback)) {
            response.status = 400;
            return;
          }
        }
        Answer(Param(request, "name"), response, style);
      });
      break;
    case Kind::Docwrite:
      server.Get("/js/query.js",
                 [this](const httplib::Request& request, httplib::Response& response) {
                   Answer(Param(request, "d"), response);
                 });
      break;
  }
}

void KindSite::InstallCookieGate(httplib::Server& server) {
  // Each visit to / issues a fresh sid. Path=/ makes the browser send it back on /query.
  server.Get("/", [this](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie",
                        "sid=" + sessions_.Issue().toStdString() + "; Path=/; HttpOnly");
    SetBody(response, kHomePage, kHtml);
  });
  server.Get("/query", [this](const httplib::Request& request, httplib::Response& response) {
    // Without an accepted sid the request gets the 403 page, and Answer is not called, so the
    // request does not reach Judge.
    if (Sid(Header(request, "Cookie"), sessions_).isEmpty()) {
      response.status = 403;
      SetBody(response, u"<html><body><p>请先访问首页</p></body></html>"_s, kHtml);
      return;
    }
    Answer(Param(request, "domain"), response);
  });
}

void KindSite::InstallTokenGate(httplib::Server& server) {
  // keyIsGood writes the 401 response itself, so its callers only return when it fails. The
  // has_header test keeps an absent header, which reads as empty, from matching.
  const auto keyIsGood = [this](const httplib::Request& request, httplib::Response& response) {
    if (request.has_header("X-Api-Key") && Header(request, "X-Api-Key") == settings_.apiKey) {
      return true;
    }
    response.status = 401;
    SetBody(response, u"{\"error\":\"bad key\"}"_s, kJson);
    return false;
  };
  server.Post("/auth",
              [this, keyIsGood](const httplib::Request& request, httplib::Response& response) {
                // The key is checked first on both routes. A wrong key gets "bad key" even when it
                // comes with a good token.
                if (!keyIsGood(request, response)) return;
                SetBody(response, "{\"token\":\"" + sessions_.Issue() + "\",\"expires_in\":600}",
                        QByteArray(kJson));
              });
  server.Get(R"(/api/v2/icp/(.+))",
             [this, keyIsGood](const httplib::Request& request, httplib::Response& response) {
               if (!keyIsGood(request, response)) return;
               const QByteArray authorization = Header(request, "Authorization");
               // Only the exact "Bearer " prefix, capital B and one space, is accepted. Anything
               // sessions_.Use refuses after it is answered 401 "token expired".
               static const QByteArray kBearer = QByteArrayLiteral("Bearer ");
               if (!authorization.startsWith(kBearer) ||
                   !sessions_.Use(authorization.mid(kBearer.size()).trimmed())) {
                 response.status = 401;
                 SetBody(response, u"{\"error\":\"token expired\"}"_s, kJson);
                 return;
               }
               const std::optional<QString> domain =
                   NameFromBase64(QByteArray::fromStdString(request.matches[1].str()));
               // Not Base64 of a name: answered as the empty name is, an invalid one.
               Answer(domain.value_or(QString()), response);
             });
}

}  // namespace corvand::standin
