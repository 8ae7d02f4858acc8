// The request the lookup site receives for a domain, byte for byte, both as built and as it
// arrives over the wire.
#include "wire/request.h"
#include "loopback_site.h"
#include "wire/page_fetch.h"

#include <gtest/gtest.h>

#include <QString>

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::LoopbackSite;

// The three headers every request carries after Host, and the empty line that ends it.
constexpr char kFixedTail[] =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
    "Accept-Encoding: identity\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
    "\r\n";

// One expected request: a label for SCOPED_TRACE, the base address given to ParseLookupBaseUrl,
// the domain given to BuildLookupRequest, and the first two lines that kFixedTail completes.
struct RequestCase {
  const char* name;
  QString baseUrl;
  QString domain;
  const char* head;  // request line and Host line
};

// Each row fixes one rule for placing the domain after the base path. The domain splits at its
// first ?: an empty query loses the ?, and a # in the query cuts it, so "a.cn?x#y?z" goes out as
// "a.cn?x". With no ? a # drops the rest, so "a.cn#frag" becomes "a.cn", yet "a#b?c" is sent
// unchanged. Backslashes before both ? and # become /. Each non-ASCII character, lone surrogate,
// CR or LF goes out as one ?.
const RequestCase kRequestCases[] = {
    {"plain domain", u"http://lookup.example/search/"_s, u"example.com"_s,
     "GET /search/example.com HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"blanks at both ends are kept", u"http://lookup.example/search/"_s, u" example.com  "_s,
     "GET /search/ example.com   HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"empty domain asks for the base path", u"http://lookup.example/search/"_s, u""_s,
     "GET /search/ HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"query is sent", u"http://lookup.example/search/"_s, u"a.cn?x=1&y"_s,
     "GET /search/a.cn?x=1&y HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"empty query loses its ?", u"http://lookup.example/search/"_s, u"a.cn?"_s,
     "GET /search/a.cn HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"# inside the query cuts it", u"http://lookup.example/search/"_s, u"a.cn?x#y?z"_s,
     "GET /search/a.cn?x HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"query emptied by # loses its ?", u"http://lookup.example/search/"_s, u"a.cn?#y"_s,
     "GET /search/a.cn HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"# before ? is sent unchanged", u"http://lookup.example/search/"_s, u"a#b?c"_s,
     "GET /search/a#b?c HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"# before an empty query", u"http://lookup.example/search/"_s, u"a.cn#frag?"_s,
     "GET /search/a.cn#frag HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"# without any ? drops the rest", u"http://lookup.example/search/"_s, u"a.cn#frag"_s,
     "GET /search/a.cn HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"backslash before ? becomes /, after ? stays", u"http://lookup.example/search/"_s,
     u"a\\b?c\\d"_s,
     "GET /search/a/b?c\\d HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"backslash after a leading # stays", u"http://lookup.example/search/"_s, u"a#b\\c?d"_s,
     "GET /search/a#b\\c?d HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"slash is unchanged", u"http://lookup.example/search/"_s, u"a/b//c"_s,
     "GET /search/a/b//c HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"percent signs are not encoded or decoded", u"http://lookup.example/search/"_s, u"a%20b%zz"_s,
     "GET /search/a%20b%zz HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"each non-ASCII character is one ?", u"http://lookup.example/search/"_s, u"例子.中国"_s,
     "GET /search/??.?? HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"a character beyond the BMP is one ?", u"http://lookup.example/search/"_s, u"\U0001F600x.cn"_s,
     "GET /search/?x.cn HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"a lone surrogate is one ?", u"http://lookup.example/search/"_s,
     QString(QChar(0xDC00)) + u"x"_s + QString(QChar(0xD800)),
     "GET /search/?x? HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"a replaced character is no query separator", u"http://lookup.example/search/"_s, u"例\\x#y"_s,
     "GET /search/?/x HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"CR and LF cannot split the request", u"http://lookup.example/search/"_s,
     u"a\r\nX-Injected: 1"_s,
     "GET /search/a??X-Injected: 1 HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"explicit port 80 is not named", u"http://lookup.example:80/search/"_s, u"a.cn"_s,
     "GET /search/a.cn HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"another port is named", u"http://lookup.example:8080/search/"_s, u"a.cn"_s,
     "GET /search/a.cn HTTP/1.1\r\n"
     "Host: lookup.example:8080\r\n"},
    {"host keeps its case, scheme in any case", u"HTTP://Lookup.Example/Search/"_s, u"A.cn"_s,
     "GET /Search/A.cn HTTP/1.1\r\n"
     "Host: Lookup.Example\r\n"},
    {"a path without a final slash takes the domain as it is", u"http://lookup.example/q?domain="_s,
     u"a.cn"_s,
     "GET /q?domain=a.cn HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"base address without a path", u"http://lookup.example"_s, u"a.cn"_s,
     "GET /a.cn HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
    {"https with its implied port names none", u"https://lookup.example/search/"_s, u"a.cn"_s,
     "GET /search/a.cn HTTP/1.1\r\n"
     "Host: lookup.example\r\n"},
};

// Every case is checked twice: as RequestBytes builds it, and as the loopback site receives it
// through libcurl, which must add, drop or reorder nothing.
TEST(RequestTest, BytesAsBuiltAndAsReceived) {
  // The site answers every request with the same small page, so one site serves all the rows in
  // turn.
  LoopbackSite site([](const QByteArray&) {
    return test::SiteStep::Reply(LoopbackSite::OkReply("<html></html>"));
  });
  const QByteArray siteUrl = "http://127.0.0.1:" + QByteArray::number(site.Port()) + '/';

  for (const RequestCase& row : kRequestCases) {
    SCOPED_TRACE(row.name);
    // ParseLookupBaseUrl returns an empty optional for a refused base address; every base address
    // in the table must be accepted.
    const auto endpoint = ParseLookupBaseUrl(row.baseUrl);
    ASSERT_TRUE(endpoint.has_value());
    LookupRequest request = BuildLookupRequest(*endpoint, row.domain);
    // For the plain domain row this is "GET /search/example.com HTTP/1.1", then "Host:
    // lookup.example", then the three fixed headers and the blank line, each ending in CR LF.
    const QByteArray expected = QByteArray(row.head) + kFixedTail;
    EXPECT_EQ(RequestBytes(request), expected);

    // Same target and Host header, but delivered to the loopback site.
    request.connectUrl = siteUrl;
    // The same site serves every row, so its request list keeps growing; the count taken before
    // the fetch lets the check find exactly one new request and compare it.
    const qsizetype before = site.Requests().size();
    const FetchedPage page = FetchPage(request, FetchLimits{});
    EXPECT_TRUE(page.ok) << page.failureReason.toStdString();
    const QList<QByteArray> requests = site.Requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.last(), expected);
  }
}

TEST(RequestTest, LongestDomainGoesOutWhole) {
  LoopbackSite site;
  site.Enqueue(test::SiteStep::Reply(LoopbackSite::OkReply("")));
  const QString domain(4096, u'd');
  // Here the base address is the site's own, so the request reaches it as built, with no
  // connectUrl rewrite.
  const auto endpoint = ParseLookupBaseUrl(site.BaseUrl());
  ASSERT_TRUE(endpoint.has_value());
  const LookupRequest request = BuildLookupRequest(*endpoint, domain);

  EXPECT_TRUE(FetchPage(request, FetchLimits{}).ok);
  ASSERT_EQ(site.Requests().size(), 1);
  EXPECT_EQ(site.Requests().first(), RequestBytes(request));
  // The target must hold all 4096 characters followed directly by the space before the protocol,
  // so nothing was cut.
  EXPECT_TRUE(site.Requests().first().startsWith("GET /search/" + QByteArray(4096, 'd') + ' '));
}

TEST(RequestTest, ConnectUrlNamesSchemeHostAndPortOnly) {
  struct Row {
    const char* name;
    QString baseUrl;
    QByteArray connectUrl;
  };
  const Row rows[] = {
      {"implied http port", u"http://Lookup.Example/search/"_s, "http://Lookup.Example:80/"},
      {"explicit port", u"http://10.0.0.7:8964/search/?x"_s, "http://10.0.0.7:8964/"},
      {"implied https port", u"HTTPS://lookup.example/search/"_s, "https://lookup.example:443/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto endpoint = ParseLookupBaseUrl(row.baseUrl);
    ASSERT_TRUE(endpoint.has_value());
    EXPECT_EQ(BuildLookupRequest(*endpoint, u"a.cn").connectUrl, row.connectUrl);
  }
}

TEST(RequestTest, BaseUrlsThatAreRefused) {
  struct Row {
    const char* name;
    QString url;
  };
  // Each of these must make ParseLookupBaseUrl return no value. Ports are accepted only from 1 to
  // 65535: 0 and 65536 are refused, as are an empty port and one containing a letter.
  const Row rows[] = {
      {"empty", u""_s},
      {"no scheme", u"lookup.example/search/"_s},
      {"other scheme", u"ftp://lookup.example/search/"_s},
      {"no host", u"http:///search/"_s},
      {"relative", u"/search/"_s},
      {"user info", u"http://user:pw@lookup.example/search/"_s},
      {"IPv6 literal", u"http://[::1]:8080/search/"_s},
      {"empty port", u"http://lookup.example:/search/"_s},
      {"port zero", u"http://lookup.example:0/search/"_s},
      {"port too large", u"http://lookup.example:65536/search/"_s},
      {"port not a number", u"http://lookup.example:8o/search/"_s},
      {"blank inside", u"http://lookup.example/se arch/"_s},
      {"non-ASCII host", u"http://例子.cn/search/"_s},
      {"line break", u"http://lookup.example/search/\n"_s},
      {"a fragment: every domain would go behind it, unsent", u"http://lookup.example/#/q="_s},
      {"a # in the query", u"http://lookup.example/search?x=1#"_s},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(ParseLookupBaseUrl(row.url).has_value());
  }
}

TEST(RequestTest, BaseUrlParts) {
  // The mixed-case scheme "Http" comes back lower-cased and the host as written; the explicit port
  // 8964 is kept with portNamed set, and the path keeps its final slash.
  const auto endpoint = ParseLookupBaseUrl(u"Http://icp.example:8964/search/");
  ASSERT_TRUE(endpoint.has_value());
  EXPECT_EQ(endpoint->scheme, "http");
  EXPECT_EQ(endpoint->host, "icp.example");
  EXPECT_EQ(endpoint->port, 8964);
  EXPECT_TRUE(endpoint->portNamed);
  EXPECT_EQ(endpoint->path, u"/search/"_s);
}

}  // namespace
}  // namespace corvand
