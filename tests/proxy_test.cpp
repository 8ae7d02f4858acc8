// A proxy, when one is asked for, carries the lookup; without one the connection is direct.
#include "loopback_site.h"
#include "wire/page_fetch.h"
#include "wire/request.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QByteArray>
#include <chrono>
#include <mutex>
#include <thread>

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

// An https site is reached through a tunnel the HTTP proxy opens on CONNECT. A proxy that
// refuses the tunnel has answered, the site has not: the failure is the proxy's, with no status
// of the site's, so nothing takes it for the site's reply.
TEST(ProxyTest, ATunnelTheProxyRefusesIsTheProxysFailure) {
  LoopbackSite proxy;
  proxy.Enqueue(SiteStep::Reply("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"));
  const QByteArray proxyUrl = "http://127.0.0.1:" + QByteArray::number(proxy.Port());
  const LookupRequest request =
      BuildLookupRequest(EndpointVia(u"https://icp.invalid/search/"_s, proxyUrl), u"a.cn");

  const FetchedPage page = FetchPage(request, TestLimits());

  EXPECT_FALSE(page.ok);
  EXPECT_EQ(page.failureKind, FetchFailureKind::Proxy) << page.failureReason.toStdString();
  EXPECT_EQ(page.httpStatus, 0);
  EXPECT_FALSE(NoReplyCame(page));
  ASSERT_EQ(proxy.Requests().size(), 1);
  EXPECT_TRUE(proxy.Requests().first().startsWith("CONNECT icp.invalid:443 HTTP/1.1\r\n"));
}

// A SOCKS5 proxy on loopback for one connection: no authentication, CONNECT only. It records
// the destination the client named and the bytes it then sent, and answers with `reply`.
// Every wait is bounded, so a client that misbehaves fails the test instead of hanging it.
class OneConnectionSocks5 {
 public:
  explicit OneConnectionSocks5(QByteArray reply) : reply_(std::move(reply)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~OneConnectionSocks5() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  OneConnectionSocks5(const OneConnectionSocks5&) = delete;
  OneConnectionSocks5& operator=(const OneConnectionSocks5&) = delete;

  quint16 Port() const { return port_; }
  // "host:port" as the client named it: a name for socks5h, an IPv4 address for socks5.
  QByteArray Destination() const {
    const std::lock_guard lock(mutex_);
    return destination_;
  }
  QByteArray Request() const {
    const std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  static bool Read(int fd, char* into, size_t count) {
    while (count > 0) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 5000) != 1) return false;
      const ssize_t got = ::read(fd, into, count);
      if (got <= 0) return false;
      into += got;
      count -= static_cast<size_t>(got);
    }
    return true;
  }
  static bool Write(int fd, const QByteArray& bytes) {
    return ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
  }

  void Serve() {
    pollfd incoming{listener_, POLLIN, 0};
    if (::poll(&incoming, 1, 10'000) != 1) return;
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    Talk(fd);
    ::close(fd);
  }

  void Talk(int fd) {
    char head[4];
    if (!Read(fd, head, 2) || head[0] != 5) return;
    QByteArray methods(static_cast<unsigned char>(head[1]), '\0');
    if (!Read(fd, methods.data(), static_cast<size_t>(methods.size())) ||
        !Write(fd, QByteArray("\x05\x00", 2))) {
      return;
    }
    if (!Read(fd, head, 4) || head[1] != 1) return;  // CONNECT
    QByteArray host;
    if (head[3] == 1) {
      char ip[4];
      if (!Read(fd, ip, 4)) return;
      for (int i = 0; i < 4; ++i) {
        host += QByteArray::number(static_cast<unsigned char>(ip[i])) + (i < 3 ? "." : "");
      }
    } else if (head[3] == 3) {
      char size = 0;
      if (!Read(fd, &size, 1)) return;
      host.resize(static_cast<unsigned char>(size));
      if (!Read(fd, host.data(), static_cast<size_t>(host.size()))) return;
    } else {
      return;
    }
    unsigned char port[2];
    if (!Read(fd, reinterpret_cast<char*>(port), 2)) return;
    {
      const std::lock_guard lock(mutex_);
      destination_ = host + ':' + QByteArray::number(port[0] * 256 + port[1]);
    }
    if (!Write(fd, QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10))) return;
    QByteArray request;
    char c = 0;
    while (!request.endsWith("\r\n\r\n") && request.size() < 65536 && Read(fd, &c, 1)) {
      request += c;
    }
    {
      const std::lock_guard lock(mutex_);
      request_ = request;
    }
    Write(fd, reply_);
  }

  QByteArray reply_;
  int listener_ = -1;
  quint16 port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  QByteArray destination_;
  QByteArray request_;
};

// socks5h leaves the name to the proxy, which is how a site's name reaches a proxy that can
// resolve it when this machine cannot; socks5 resolves it here first.
TEST(ProxyTest, ASocksProxyIsAskedForTheSiteAndRelaysThePlainRequest) {
  const struct {
    const char* scheme;
    QString baseUrl;
    QByteArray destination;
    QByteArray host;
  } rows[] = {
      {"socks5h", u"http://icp.invalid:8964/search/"_s, "icp.invalid:8964", "icp.invalid:8964"},
      {"socks5", u"http://127.0.0.1:8964/search/"_s, "127.0.0.1:8964", "127.0.0.1:8964"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scheme);
    OneConnectionSocks5 proxy(LoopbackSite::OkReply("via socks"));
    const QByteArray proxyUrl =
        QByteArray(row.scheme) + "://127.0.0.1:" + QByteArray::number(proxy.Port());

    const FetchedPage page =
        FetchPage(BuildLookupRequest(EndpointVia(row.baseUrl, proxyUrl), u"a.cn"), TestLimits());

    EXPECT_TRUE(page.ok) << page.failureReason.toStdString();
    EXPECT_EQ(page.body, "via socks");
    EXPECT_EQ(proxy.Destination(), row.destination);
    EXPECT_TRUE(
        proxy.Request().startsWith("GET /search/a.cn HTTP/1.1\r\nHost: " + row.host + "\r\n"))
        << proxy.Request().toStdString();
  }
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
    EXPECT_EQ(page.failureReason, u"proxy: connection refused"_s);
    EXPECT_EQ(page.failureKind, FetchFailureKind::Proxy);
  }
  EXPECT_EQ(site.Connections(), 0);
}

}  // namespace
}  // namespace corvand
