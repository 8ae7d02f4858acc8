#include "wire/request.h"

#include <QList>
#include <algorithm>

namespace corvand {

bool IsHostChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
         u == u'-' || u == u'.' || u == u'_';
}

std::optional<int> ParsePort(QStringView digits) {
  if (digits.isEmpty() || digits.size() > 5) return std::nullopt;
  int port = 0;
  for (QChar c : digits) {
    if (c < u'0' || c > u'9') return std::nullopt;
    port = port * 10 + (c.unicode() - u'0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

namespace {

// A URL holds printable ASCII only; a blank or a control character in the base address is a
// typing error that would otherwise go out raw in the request line.
bool IsUrlChar(QChar c) {
  const char16_t u = c.unicode();
  return u > 0x20 && u < 0x7f;
}

// One byte a character: ASCII goes as it is, anything else as "?", a surrogate pair being one
// character and a lone surrogate another. CR, LF and NUL also go as "?": a domain carrying them
// would end the request line early or split the request in two.
QByteArray ToWireAscii(QStringView text) {
  QByteArray out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = text[i].unicode();
    if (u < 0x80) {
      const bool breaksFraming = u == u'\r' || u == u'\n' || u == u'\0';
      out.append(breaksFraming ? '?' : static_cast<char>(u));
      continue;
    }
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
        QChar::isLowSurrogate(text[i + 1].unicode())) {
      ++i;
    }
    out.append('?');
  }
  return out;
}

}  // namespace

std::optional<LookupEndpoint> ParseLookupBaseUrl(QStringView url) {
  if (!std::all_of(url.begin(), url.end(), IsUrlChar)) return std::nullopt;
  // The domain is appended to the address; behind a "#" it would never reach the site, and
  // every domain would send the same request.
  if (url.contains(u'#')) return std::nullopt;

  const qsizetype schemeEnd = url.indexOf(u"://");
  if (schemeEnd <= 0) return std::nullopt;
  LookupEndpoint endpoint;
  const QString scheme = url.left(schemeEnd).toString().toLower();
  if (scheme != u"http" && scheme != u"https") return std::nullopt;
  endpoint.scheme = scheme.toLatin1();

  const QStringView rest = url.mid(schemeEnd + 3);
  qsizetype authorityEnd = rest.size();
  for (QChar stop : {u'/', u'?', u'#'}) {
    const qsizetype at = rest.indexOf(stop);
    if (at >= 0) authorityEnd = std::min(authorityEnd, at);
  }
  const QStringView authority = rest.left(authorityEnd);

  // User info and IPv6 literals are refused rather than half supported: the connection is
  // IPv4 only and the site takes no credentials.
  QStringView host = authority;
  const qsizetype colon = authority.lastIndexOf(u':');
  if (colon >= 0) {
    host = authority.left(colon);
    const auto port = ParsePort(authority.mid(colon + 1));
    if (!port) return std::nullopt;
    endpoint.port = *port;
    endpoint.portNamed = true;
  } else {
    endpoint.port = scheme == u"https" ? 443 : 80;
  }
  if (host.isEmpty() || !std::all_of(host.begin(), host.end(), IsHostChar)) return std::nullopt;
  endpoint.host = host.toLatin1();

  const QStringView path = rest.mid(authorityEnd);
  endpoint.path = path.startsWith(u'/') ? path.toString() : u'/' + path.toString();
  return endpoint;
}

QByteArray BuildRequestTarget(QStringView basePath, QStringView domain) {
  QString whole;
  whole.reserve(basePath.size() + domain.size());
  whole.append(basePath);
  whole.append(domain);

  const qsizetype query = whole.indexOf(u'?');
  const qsizetype fragment = whole.indexOf(u'#');
  qsizetype pathEnd = whole.size();
  if (query >= 0) pathEnd = query;
  if (fragment >= 0) pathEnd = std::min(pathEnd, fragment);
  for (qsizetype i = 0; i < pathEnd; ++i) {
    if (whole[i] == u'\\') whole[i] = u'/';
  }

  QStringView target = whole;
  QStringView queryText;
  if (query >= 0) {
    // A "#" ahead of the "?" stays in the path; one inside the query ends it.
    target = QStringView(whole).left(query);
    queryText = QStringView(whole).mid(query + 1);
    const qsizetype cut = queryText.indexOf(u'#');
    if (cut >= 0) queryText = queryText.left(cut);
  } else if (fragment >= 0) {
    target = QStringView(whole).left(fragment);
  }

  // Replacing characters only now keeps a "?" that stands for a non-ASCII character from
  // acting as a query separator.
  QByteArray out = ToWireAscii(target);
  if (!queryText.isEmpty()) {
    out.append('?');
    out.append(ToWireAscii(queryText));
  }
  return out;
}

QString SiteAddress(const LookupEndpoint& endpoint) {
  QString address = QString::fromLatin1(endpoint.scheme) + QStringLiteral("://") +
                    QString::fromLatin1(endpoint.host);
  if (endpoint.portNamed) address += u':' + QString::number(endpoint.port);
  return address + endpoint.path;
}

LookupRequest BuildLookupRequest(const LookupEndpoint& endpoint, QStringView domain) {
  const QByteArray port = QByteArray::number(endpoint.port);
  LookupRequest request;
  request.connectUrl = endpoint.scheme + "://" + endpoint.host + ':' + port + '/';
  request.target = BuildRequestTarget(endpoint.path, domain);
  request.hostHeader = endpoint.host;
  if (endpoint.portNamed && endpoint.port != 80) request.hostHeader += ':' + port;
  request.proxy = endpoint.proxy;
  // An HTTP proxy forwards a plain http request only when the request line names the whole
  // address; https goes through a tunnel and a SOCKS proxy relays bytes, so both keep the path.
  const bool httpProxy =
      endpoint.proxy.startsWith("http://") || endpoint.proxy.startsWith("https://");
  if (httpProxy && endpoint.scheme == "http") {
    request.target.prepend("http://" + request.hostHeader);
  }
  return request;
}

QList<QByteArray> BuiltInHeaderLines() {
  return {
      QByteArrayLiteral("Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"),
      QByteArrayLiteral("Accept-Encoding: identity"),
      QByteArrayLiteral("User-Agent: Mozilla/3.0 (compatible; Indy Library)"),
  };
}

QList<QByteArray> RequestHeaderLines(const LookupRequest& request) {
  QList<QByteArray> lines{"Host: " + request.hostHeader};
  lines += request.headers.isEmpty() ? BuiltInHeaderLines() : request.headers;
  if (request.method == "POST") {
    lines.append("Content-Length: " + QByteArray::number(request.body.size()));
  }
  return lines;
}

QByteArray RequestBytes(const LookupRequest& request) {
  QByteArray bytes = request.method + ' ' + request.target + " HTTP/1.1\r\n";
  for (const QByteArray& line : RequestHeaderLines(request)) bytes += line + "\r\n";
  bytes += "\r\n";
  if (request.method == "POST") bytes += request.body;
  return bytes;
}

}  // namespace corvand
