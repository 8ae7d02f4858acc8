// Each lookup resolves the site's name afresh: nothing carries an address from one lookup to
// the next, so a site that has moved is found at its new address by the very next lookup, as
// the system's own resolver (and its cache) answers.
//
// The system's getaddrinfo is wrapped here, in the test program, which the dynamic linker
// puts before libcurl's own: it counts the questions for one made-up name and answers them
// with the loopback address.
#include "loopback_site.h"
#include "wire/page_fetch.h"
#include "wire/request.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <netdb.h>
#include <atomic>
#include <cstring>

namespace {

constexpr char kSiteName[] = "moving-site.test";
std::atomic<int> gQuestions{0};

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
  using Resolve = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static const auto next = reinterpret_cast<Resolve>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  if (node != nullptr && std::strcmp(node, kSiteName) == 0) {
    ++gQuestions;
    node = "127.0.0.1";
  }
  return next(node, service, hints, result);
}

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::LoopbackSite;
using test::SiteStep;

TEST(ResolveTest, EveryLookupAsksTheResolverAgain) {
  LoopbackSite site;
  const auto endpoint = ParseLookupBaseUrl(
      u"http://%1:%2/search/"_s.arg(QString::fromLatin1(kSiteName), QString::number(site.Port())));
  ASSERT_TRUE(endpoint.has_value());

  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    site.Enqueue(SiteStep::Reply(LoopbackSite::OkReply("<html>ok</html>")));
    const FetchedPage page = FetchPage(BuildLookupRequest(*endpoint, u"a.cn"), FetchLimits{});
    ASSERT_TRUE(page.ok) << page.failureReason.toStdString();
    EXPECT_EQ(gQuestions.load(), i);
  }
}

}  // namespace
}  // namespace corvand
