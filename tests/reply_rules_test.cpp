// What one reply tells the fetch policy: whether the site is there, whether it asks for a
// slower pace or a pause and for how long, and whether another try may mend it.
#include "run/reply_rules.h"

#include "canned_site.h"

#include <gtest/gtest.h>

namespace corvand {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

// Builds a failed page of the given kind and status with a non-empty reason and an optional asked
// wait, the shape the reply rules read.
FetchedPage Reply(FetchFailureKind kind, long status,
                  std::optional<std::chrono::seconds> retryAfter = std::nullopt) {
  FetchedPage page;
  page.failureKind = kind;
  page.httpStatus = status;
  page.failureReason = u"x"_s;
  page.retryAfter = retryAfter;
  return page;
}

// Shorthand for a reply that arrived but failed on its HTTP status code.
FetchedPage Http(long status, std::optional<std::chrono::seconds> retryAfter = std::nullopt) {
  return Reply(FetchFailureKind::HttpStatus, status, retryAfter);
}

// Only refusals, timeouts and gateway answers (502, 504 and a 503 with no Retry-After) count the
// site as missing; a 503 that asks for a wait is a Pause, and a failed proxy is Local and may not
// pass again.
TEST(ReplyRulesTest, EachReplySaysWhatItSaysOfTheSite) {
  const struct {
    const char* name;
    FetchedPage page;
    SiteReply reply;
    bool missing;
    bool mayPassAgain;
    std::optional<std::chrono::milliseconds> wait;  // with a retry base of 1 s
  } rows[] = {
      {"a page", test::FiledPage(u"A-1"_s), SiteReply::Answer, false, false, std::nullopt},
      {"refused", Reply(FetchFailureKind::Refused, 0), SiteReply::Absent, true, true, std::nullopt},
      {"timed out", Reply(FetchFailureKind::TimedOut, 0), SiteReply::Absent, true, true,
       std::nullopt},
      {"a gateway's 502", Http(502), SiteReply::Gateway, true, true, std::nullopt},
      {"504", Http(504), SiteReply::Gateway, true, true, std::nullopt},
      {"503 without Retry-After", Http(503), SiteReply::Gateway, true, true, std::nullopt},
      {"503 with Retry-After", Http(503, 30s), SiteReply::Pause, false, true, 30s},
      {"the site's own 500", Http(500), SiteReply::Error, false, true, std::nullopt},
      {"404", Http(404), SiteReply::Error, false, false, std::nullopt},
      {"429 with Retry-After: 2", Http(429, 2s), SiteReply::SlowDown, false, true, 2s},
      {"429 with Retry-After: 0 waits the base", Http(429, 0s), SiteReply::SlowDown, false, true,
       1s},
      {"429 without Retry-After waits the base", Http(429), SiteReply::SlowDown, false, true, 1s},
      {"429 asking for years is bounded", Http(429, std::chrono::seconds(1LL << 40)),
       SiteReply::SlowDown, false, true, std::chrono::seconds(1LL << 32)},
      {"a proxy that failed", Reply(FetchFailureKind::Proxy, 0), SiteReply::Local, false, false,
       std::nullopt},
  };
  // SiteMissing is fed ClassifyReply's answer, so it depends only on the class, not on the page
  // itself.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ClassifyReply(row.page), row.reply);
    EXPECT_EQ(SiteMissing(ClassifyReply(row.page)), row.missing);
    EXPECT_EQ(MayPassAgain(row.page), row.mayPassAgain);
    EXPECT_EQ(AskedWait(row.page, 1s), row.wait);
  }
}

// The rows fit wait = draw × min(60 s, base × 2^retry): with retry 3 and draw 1.0 that is 8000 ms,
// with retry 6 it is 64000 ms capped to 60000, and with retry 40 and draw 0.5 it is 30000.
TEST(ReplyRulesTest, RetryWaitsAreFullJitterUpToAMinute) {
  const struct {
    int retry;
    double draw;
    std::chrono::milliseconds wait;
  } rows[] = {
      {1, 0.0, 0ms},    {1, 0.5, 1000ms},  {1, 1.0, 2000ms},
      {3, 1.0, 8000ms}, {6, 1.0, 60000ms}, {40, 0.5, 30000ms},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.retry);
    // The draw is passed in rather than drawn inside, so each expected wait is exact.
    EXPECT_EQ(RetryWait(1000ms, row.retry, row.draw), row.wait);
  }
}

}  // namespace
}  // namespace corvand
