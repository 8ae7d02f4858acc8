// A proxy, when one is asked for, carries the lookup; without one the connection is direct.
#include "loopback_site.h"
#include "page_fetch.h"
#include "request.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <chrono>

namespace corvand {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using namespace Qt::StringLiterals;
using test::LoopbackSite;
using test::SiteStep;

FetchLimits TestLimits() {
  FetchLimits limits;
  limits.connectTimeout = 5s;
  limits.idleTimeout = 5s;
  limits.overallDeadline = 10s;
  return limits;
}

LookupEndpoint EndpointVia(const QString& baseUrl, const QByteArray& proxy) {
  std::optional<LookupEndpoint> endpoint = ParseLookupBaseUrl(baseUrl);
  EXPECT_TRUE(endpoint.has_value()) << baseUrl.toStdString();
  if (!endpoint) return {};
  endpoint->proxy = proxy;
  return *endpoint;
}

TEST(ProxyTest, TheRequestTargetNamesTheSiteOnlyForAnHttpProxyOfAPlainHttpSite) {
  const struct {
    const char* name;
    QString baseUrl;
    QByteArray proxy;
    QByteArray target;
  } rows[] = {
      {"direct", u"http://icp.example/search/"_s, "", "/search/a.cn"},
      {"http proxy", u"http://icp.example/search/"_s, "http://127.0.0.1:3128",
       "http://icp.example/search/a.cn"},
      {"https proxy, site port named", u"http://icp.example:8964/search/"_s,
       "https://proxy.example", "http://icp.example:8964/search/a.cn"},
      {"port 80 named", u"http://icp.example:80/search/"_s, "http://p:1",
       "http://icp.example/search/a.cn"},
      {"https site tunnels", u"https://icp.example/search/"_s, "http://p:1", "/search/a.cn"},
      {"socks5 relays bytes", u"http://icp.example/search/"_s, "socks5://p:1080", "/search/a.cn"},
      {"socks5h relays bytes", u"http://icp.example/search/"_s, "socks5h://p:1080", "/search/a.cn"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const LookupRequest request = BuildLookupRequest(EndpointVia(row.baseUrl, row.proxy), u"a.cn");
    EXPECT_EQ(request.target, row.target);
    EXPECT_EQ(request.proxy, row.proxy);
  }
}

// The site's host does not resolve: only a proxy can have carried the request, and it must
// have received the whole address in the request line, with the headers as the site would.
TEST(ProxyTest, AnHttpProxyReceivesTheLookupInAbsoluteForm) {
  LoopbackSite proxy;
  proxy.Enqueue(SiteStep::Reply(LoopbackSite::OkReply("via proxy")));
  const QByteArray proxyUrl = "http://127.0.0.1:" + QByteArray::number(proxy.Port());
  const LookupRequest request =
      BuildLookupRequest(EndpointVia(u"http://icp.invalid:8964/search/"_s, proxyUrl), u"a.cn");

  const FetchedPage page = FetchPage(request, TestLimits());

  ASSERT_TRUE(page.ok) << page.failureReason.toStdString();
  EXPECT_EQ(page.body, "via proxy");
  ASSERT_EQ(proxy.Requests().size(), 1);
  // libcurl may add a Proxy-Connection header: it is the proxy's own and goes no further.
  QByteArray seen = proxy.Requests().first();
  seen.replace("\r\nProxy-Connection: Keep-Alive\r\n", "\r\n");
  EXPECT_EQ(seen.toStdString(),
            "GET http://icp.invalid:8964/search/a.cn HTTP/1.1\r\n"
            "Host: icp.invalid:8964\r\n"
            "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
            "Accept-Encoding: identity\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "\r\n"s);
}

TEST(ProxyTest, AProxyThatCannotBeReachedFailsTheFetchAndNothingGoesDirect) {
  LoopbackSite site;
  site.Enqueue(SiteStep::Reply(LoopbackSite::OkReply("direct")));
  const test::RefusingPort proxy;
  for (const QByteArray scheme : {"http", "socks5", "socks5h"}) {
    SCOPED_TRACE(scheme.constData());
    const QByteArray proxyUrl = scheme + "://127.0.0.1:" + QByteArray::number(proxy.Port());
    const FetchedPage page =
        FetchPage(BuildLookupRequest(EndpointVia(site.BaseUrl(), proxyUrl), u"a.cn"), TestLimits());
    EXPECT_FALSE(page.ok);
    EXPECT_FALSE(page.failureReason.isEmpty());
  }
  EXPECT_EQ(site.Connections(), 0);
}

}  // namespace
}  // namespace corvand
