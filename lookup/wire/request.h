// From LookupBaseUrl and a domain to the request the lookup site receives. Pure.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <memory>
#include <optional>

namespace corvand {

// LookupBaseUrl taken apart once. Only http and https are accepted.
struct LookupEndpoint {
  QByteArray scheme;       // "http" or "https", lower case
  QByteArray host;         // as written in the URL, ASCII
  int port = 80;           // the URL's port, or the scheme's default
  bool portNamed = false;  // the URL names a port explicitly
  QString path;            // ends in "/search/" for the real site; never empty ("/" at least)
  QByteArray proxy;        // scheme://host[:port] of a proxy asked for; empty: direct
};

// Nullopt when the address is not an absolute http(s) URL with a host: the scheme in any case,
// a host of letters, digits, "-", "." and "_", an optional port from 1 to 65535, then the path
// ("/" when there is none), which need not end in "/": a site may take the domain in its query.
// User info, IPv6 literals, a "#", blanks, control and non-ASCII characters are refused.
std::optional<LookupEndpoint> ParseLookupBaseUrl(QStringView url);

// The pieces of an address that the lookup site's and a proxy's addresses share: a host is
// letters, digits, "-", "." and "_"; a port is 1 to 65535 in at most five digits.
bool IsHostChar(QChar c);
std::optional<int> ParsePort(QStringView digits);

class CookieJar;

// What one lookup sends: where to connect, and the exact request target and headers.
struct LookupRequest {
  // scheme://host:port/ : only where to connect, never sent as is. A request that keeps
  // cookies names the target's path after it, which is what the cookies' paths match.
  QByteArray connectUrl;
  QByteArray target;          // the request target, ASCII
  QByteArray hostHeader;      // the Host value: host, plus ":port" only when the port is not 80
  QByteArray proxy;           // as in LookupEndpoint; through an HTTP proxy the target is absolute
  QByteArray method = "GET";  // GET or POST
  // The header lines after Host, each "Name: value" without CR LF; empty: the built-in three.
  QList<QByteArray> headers;
  QByteArray body;  // POST: sent as it is, after a Content-Length
  // The cookies the site set, kept and sent back; none: no cookie is kept or sent.
  std::shared_ptr<CookieJar> cookies;
};

// The target is the base path followed by the domain, split into path, query and fragment
// the way the site's original client did it, then every non-ASCII character sent as "?".
// Nothing is percent-encoded. CR, LF and NUL are sent as "?" too, so a domain can never end
// the request line or split the request.
QByteArray BuildRequestTarget(QStringView basePath, QStringView domain);
LookupRequest BuildLookupRequest(const LookupEndpoint& endpoint, QStringView domain);

// The site's base address as the user gave it, without the proxy:
// "http://127.0.0.1:8964/search/". The history keys its answers by it.
QString SiteAddress(const LookupEndpoint& endpoint);

// The built-in site's headers after Host, in the order they go out.
QList<QByteArray> BuiltInHeaderLines();
// The request headers in the order they go out, each "Name: value" without CR LF: Host, the
// request's own (the built-in three when it has none), and a POST's Content-Length. The cookies
// of a request that keeps them go in a Cookie line of the HTTP client's making, not here.
QList<QByteArray> RequestHeaderLines(const LookupRequest& request);
// The whole request as the site sees it, byte for byte.
QByteArray RequestBytes(const LookupRequest& request);

}  // namespace corvand
