// A run's exchanges with a site of another kind: one first request however many workers ask at
// once, a new one when it expires or the site refuses it once (and no more), a first request
// that fails as the lookup's failure, the cookies the site sets sent back, a POST's body on the
// wire, and the site's words for "too many requests" taken as a 429.
#include "run/site_session.h"
#include "run/fetch_policy.h"
#include "sites/site_descriptions.h"

#include "fake_policy_clock.h"
#include "loopback_site.h"
#include "temp_files.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <atomic>
#include <thread>
#include <vector>

namespace corvand {
namespace {

using namespace Qt::StringLiterals;
using test::LoopbackSite;
using test::SiteStep;

const QByteArray kTokenSite =
    "BaseUrl=http://127.0.0.1:9/api/{name:base64}\nFirstUrl=http://127.0.0.1:9/auth\n"
    "FirstMethod=POST\nTokenPath=token\nHeader.Authorization=Bearer {token}\n"
    "Reply=json\nRecordPath=data.record\nNumberField=licence\n"
    "SlowDownWhen=status=limit\n";

FetchedPage Json(long status, QByteArray body) {
  FetchedPage page;
  page.ok = status >= 200 && status < 300;
  page.httpStatus = status;
  if (page.ok) {
    page.body = std::move(body);
  } else {
    page.failureKind = FetchFailureKind::HttpStatus;
    page.failureReason = u"HTTP %1"_s.arg(status);
  }
  page.contentType = "application/json";
  return page;
}

// A site that hands out numbered tokens and takes only the latest, unless told otherwise.
struct TokenSite {
  QMutex mutex;
  int tokens = 0;
  int lookups = 0;
  bool refuseEveryToken = false;
  std::optional<FetchedPage> firstReply;  // instead of a token

  FetchedPage operator()(const LookupRequest& request, const FetchLimits&) {
    const QMutexLocker lock(&mutex);
    if (request.target == "/auth") {
      if (firstReply) return *firstReply;
      return Json(200, "{\"token\":\"t" + QByteArray::number(++tokens) + "\"}");
    }
    ++lookups;
    const QByteArray wanted = "Authorization: Bearer t" + QByteArray::number(tokens);
    if (refuseEveryToken || !request.headers.contains(wanted)) return Json(401, {});
    return Json(200, R"({"status":"ok","data":{"record":{"licence":"A1"}}})");
  }
};

class SiteSessionTest : public test::TempDirTest {
 protected:
  LookupSite Site(const QByteArray& group) {
    const SiteDescriptions read =
        ReadSiteDescriptions(Write(u"corvand.ini"_s, "[site.s]\n" + group));
    EXPECT_TRUE(read.ok()) << read.error.toStdString();
    return read.sites.isEmpty() ? LookupSite{} : read.sites.first();
  }
  std::shared_ptr<test::FakePolicyClock> clock_ =
      std::make_shared<test::FakePolicyClock>(test::FakePolicyClock::Mode::Manual);
};

TEST_F(SiteSessionTest, OneFirstRequestServesEveryWorkerUntilItExpires) {
  const LookupSite site = Site(kTokenSite + "SessionLifetimeS=600\n");
  TokenSite server;
  SiteSession session(site, std::ref(server), {}, clock_);
  std::vector<std::thread> workers;
  std::atomic<int> filed{0};
  for (int i = 0; i < 8; ++i) {
    workers.emplace_back([&] {
      const FetchedPage page = session.Exchange(u"alpha.example"_s);
      if (page.answer && page.answer->value == u" A1"_s) ++filed;
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(filed, 8);
  EXPECT_EQ(session.FirstRequests(), 1);

  clock_->Advance(std::chrono::seconds(599));
  EXPECT_TRUE(session.Exchange(u"beta.example"_s).ok);
  EXPECT_EQ(session.FirstRequests(), 1);
  clock_->Advance(std::chrono::seconds(1));
  EXPECT_TRUE(session.Exchange(u"beta.example"_s).ok);
  EXPECT_EQ(session.FirstRequests(), 2);
}

TEST_F(SiteSessionTest, ARefusedTokenIsRenewedOnceAndNoMore) {
  const LookupSite site = Site(kTokenSite);
  TokenSite server;
  SiteSession session(site, std::ref(server), {}, clock_);
  ASSERT_TRUE(session.Exchange(u"a.example"_s).ok);
  // The site forgets its token: the next lookup fetches another and goes again.
  {
    const QMutexLocker lock(&server.mutex);
    ++server.tokens;
  }
  const FetchedPage renewed = session.Exchange(u"a.example"_s);
  EXPECT_TRUE(renewed.ok);
  EXPECT_EQ(session.FirstRequests(), 2);
  EXPECT_EQ(server.lookups, 3);

  // A site that refuses every token: one renewal, then the 401 is the lookup's.
  server.refuseEveryToken = true;
  const FetchedPage refused = session.Exchange(u"a.example"_s);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.httpStatus, 401);
  EXPECT_EQ(session.FirstRequests(), 3);
  EXPECT_EQ(server.lookups, 5);
}

TEST_F(SiteSessionTest, AFailedFirstRequestIsTheLookupsFailure) {
  const LookupSite site = Site(kTokenSite);
  TokenSite server;
  FetchedPage down;
  down.failureKind = FetchFailureKind::Refused;
  down.failureReason = u"connection refused"_s;
  server.firstReply = down;
  SiteSession session(site, std::ref(server), {}, clock_);
  const FetchedPage page = session.Exchange(u"a.example"_s);
  EXPECT_FALSE(page.ok);
  EXPECT_EQ(page.failureKind, FetchFailureKind::Refused);  // the policy judges it as such
  EXPECT_EQ(page.failureReason, u"first request: connection refused"_s);
  EXPECT_EQ(server.lookups, 0);

  // A reply without the token: the lookup fails naming the key; the next one asks again.
  server.firstReply = Json(200, R"({"error":"bad key"})");
  const FetchedPage noToken = session.Exchange(u"a.example"_s);
  EXPECT_FALSE(noToken.ok);
  EXPECT_TRUE(noToken.failureReason.contains(u"has no TokenPath \"token\""_s))
      << noToken.failureReason.toStdString();
  EXPECT_EQ(session.FirstRequests(), 2);
}

TEST_F(SiteSessionTest, TheSitesWordsForTooManyAreA429AndAMisfitAFailure) {
  const LookupSite site = Site(kTokenSite);
  int calls = 0;
  const auto fetch = [&calls](const LookupRequest& request, const FetchLimits&) {
    if (request.target == "/auth") return Json(200, R"({"token":"t"})");
    return ++calls == 1 ? Json(200, R"({"status":"limit","message":"quota exceeded"})")
                        : Json(200, R"({"status":"ok","data":{}})");
  };
  SiteSession session(site, fetch, {}, clock_);
  const FetchedPage slow = session.Exchange(u"a.example"_s);
  EXPECT_FALSE(slow.ok);
  EXPECT_EQ(slow.httpStatus, 429);
  EXPECT_TRUE(slow.failureReason.contains(u"says to slow down (SlowDownWhen)"_s));
  const FetchedPage misfit = session.Exchange(u"a.example"_s);
  EXPECT_FALSE(misfit.ok);
  EXPECT_EQ(misfit.failureKind, FetchFailureKind::Malformed);
  EXPECT_TRUE(misfit.failureReason.contains(u"RecordPath \"data.record\" is not in it"_s))
      << misfit.failureReason.toStdString();
}

// On the wire, through libcurl: the cookie the first reply set comes back with the lookup, and
// a POST carries its body.
TEST_F(SiteSessionTest, CookiesComeBackAndAPostCarriesItsBody) {
  LoopbackSite loopback([](const QByteArray& request) {
    if (request.startsWith("GET / ")) {
      return SiteStep::Reply(
          "HTTP/1.1 200 OK\r\nSet-Cookie: sid=abc123; Path=/; HttpOnly\r\n"
          "Content-Length: 2\r\n\r\nhi");
    }
    return SiteStep::Reply(LoopbackSite::OkReply(
        R"({"success":true,"result":{"list":[{"serviceLicence":"京ICP备1号"}]}})",
        "application/json"));
  });
  const QString at = u"http://127.0.0.1:%1"_s.arg(loopback.Port());
  const LookupSite site =
      Site("BaseUrl=" + at.toUtf8() + "/v1/icp/query\nMethod=POST\nBodyType=json\n" +
           "Body=\"{\\\"domain\\\":\\\"{name}\\\"}\"\nFirstUrl=" + at.toUtf8() + "/\n" +
           "Reply=json\nRecordPath=result.list\nNumberField=serviceLicence\n");
  SiteSession session(site, FetchPage, {}, clock_);
  const FetchedPage page = session.Exchange(u"alpha.example"_s);
  ASSERT_TRUE(page.ok) << page.failureReason.toStdString();
  ASSERT_TRUE(page.answer);
  EXPECT_EQ(page.answer->value, u" 京ICP备1号"_s);
  const QList<QByteArray> requests = loopback.Requests();
  ASSERT_EQ(requests.size(), 2);
  EXPECT_TRUE(requests[1].startsWith("POST /v1/icp/query HTTP/1.1\r\n"));
  EXPECT_TRUE(requests[1].contains("\r\nCookie: sid=abc123\r\n")) << requests[1].toStdString();
  EXPECT_TRUE(requests[1].endsWith("\r\n\r\n{\"domain\":\"alpha.example\"}"));
  EXPECT_FALSE(requests[1].contains("Expect:"));
}

// Through the fetch policy: the site's words for "too many requests" slow the run down and the
// lookup goes again (never a result); a reply that does not fit the description fails its
// lookup with the reason, never "not filed".
TEST_F(SiteSessionTest, ThePolicyRetriesTheWordsAndFailsTheMisfit) {
  LookupSettings settings;
  settings.site = Site(
      "BaseUrl=http://h.test/api?d={name}\nReply=json\nRecordPath=data\nNumberField=icp\n"
      "SlowDownWhen=code=429\n");
  auto clock = std::make_shared<test::FakePolicyClock>();
  settings.clock = clock;
  std::atomic<int> asked{0};
  settings.fetch = [&asked](const LookupRequest& request, const FetchLimits&) {
    ++asked;
    if (request.target.endsWith("misfit.example")) return Json(200, R"({"result":{}})");
    return asked == 1 ? Json(200, R"({"code":429,"msg":"too many"})")
                      : Json(200, R"({"code":200,"data":{"icp":"A1"}})");
  };
  FetchPolicy policy(settings);
  const LookupOutcome filed = policy.Lookup(u"alpha.example"_s);
  EXPECT_EQ(filed.status, LookupOutcome::Status::Filed);
  EXPECT_EQ(filed.value, u" A1"_s);
  EXPECT_EQ(asked, 2);
  EXPECT_GE(clock->Elapsed(), std::chrono::seconds(1));  // the retry base at least
  EXPECT_TRUE(policy.Notice().gap > std::chrono::milliseconds(0));

  const LookupOutcome misfit = policy.Lookup(u"misfit.example"_s);
  EXPECT_EQ(misfit.status, LookupOutcome::Status::Failed);
  EXPECT_TRUE(
      misfit.failureReason.contains(u"the reply of site s does not fit its "
                                    "description: RecordPath \"data\" is not in it"_s))
      << misfit.failureReason.toStdString();
  EXPECT_EQ(asked, 3);  // no retry: another try reads the same
}

}  // namespace
}  // namespace corvand
