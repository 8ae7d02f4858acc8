// One exchange with a scripted loopback site: the framing that only the HTTP client does (chunks,
// lengths, a connection kept open or closed early, interim replies, time-outs, resets), what
// the page is, and that every failure ends in bounded time with a reason a user can act on.
// The head's own rules have a table of their own, fed line by line.
#include "wire/page_fetch.h"
#include "loopback_site.h"
#include "wire/fetch_failure.h"
#include "wire/request.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <QElapsedTimer>
#include <cerrno>
#include <cstdlib>
#include <optional>

namespace corvand {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using test::CannedReply;
using test::LoopbackSite;
using test::SiteStep;

// Short enough that a row that wrongly waits for a time-out fails fast, long enough that a
// loaded machine does not trip them on the rows that should succeed.
FetchLimits TestLimits() {
  // Each limit here also feeds the words the failure rows expect: the 2 s connect time-out gives
  // "timed out connecting after 2 s" and the 3 s overall deadline gives "timed out after 3 s".
  FetchLimits limits;
  limits.connectTimeout = 2s;
  limits.idleTimeout = 2s;
  limits.overallDeadline = 3s;
  // A cap of 1024 * 1024 = 1,048,576 bytes, far above any body in the rows, so only rows that pass
  // a smaller cap through With can meet it.
  limits.maxBodyBytes = 1024 * 1024;
  return limits;
}

// One row of the reply table: the steps the site plays, what FetchPage must return, and the limits
// it runs under.
struct ReplyCase {
  const char* name;
  CannedReply reply;
  bool ok;
  // 0 when no status line was read, as for garbage, a reset before any reply, or a refused
  // connection.
  long status;
  // Compared only when ok is true; a failing page's body is checked to be empty instead.
  QByteArray body;         // when ok
  QByteArray contentType;  // when ok
  // Matched with contains, so "cut short" passes for "reply cut short" and "HTTP 503" passes for a
  // longer reason that includes it.
  const char* reason;      // a part of failureReason, when !ok
  // Rows that end before this field take TestLimits; rows that need other time-outs or a smaller
  // cap pass With(...) as their last element.
  FetchLimits limits = TestLimits();
};

// Keeps the 2 s connect time-out from TestLimits and replaces the idle limit, the overall deadline
// and the cap; the cap defaults to the same 1 MiB as TestLimits.
FetchLimits With(std::chrono::milliseconds idle, std::chrono::milliseconds overall,
                 qint64 cap = 1024 * 1024) {
  FetchLimits limits = TestLimits();
  limits.idleTimeout = idle;
  limits.overallDeadline = overall;
  limits.maxBodyBytes = cap;
  return limits;
}

// The length is given because the bytes hold zeros, and the const char* constructor alone would
// stop at the first one; the row that sends them declares Content-Length: 17 to match.
const QByteArray kGzipBytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\x07\x00",
                            17);

// Rows run in this order against one site, each enqueued just before its fetch. Cap rows show
// where the edge lies: with a cap of 16, the 16-byte body passes and the 17-byte one fails as
// "reply over 16 bytes". With a cap of 7, "--b--\r\n" fills it exactly and ends the multipart body
// before "epilogue". With a cap of 5, "--b--" fills it but the next byte "x" shows it is no close
// line, so the reply is over the cap.
std::vector<ReplyCase> ReplyCases() {
  // Framing rows show what ends a body. Content-Length 4 on "bodyEXTRA" yields "body".
  // Content-Length 100 with only "<html>part" before the site closes is still ok and keeps those
  // 10 bytes. A chunked body closed before its zero chunk is "cut short", whether the header says
  // chunked or Chunked. An unframed 5000-byte body under a 4096 cap fails as "reply over 4 KiB".
  // Trailer headers after the last chunk do not replace the head's Content-Type.
  return {
      {"200 with body", SiteStep::Reply(LoopbackSite::OkReply("<html>ok</html>")), true, 200,
       "<html>ok</html>", "text/html; charset=UTF-8", ""},
      {"204 on a connection kept open",
       {SiteStep::Send("HTTP/1.1 204 No Content\r\nContent-Type: text/html\r\n\r\n"),
        SiteStep::HoldOpen()},
       true,
       204,
       "",
       "text/html",
       ""},
      {"empty 200 on a connection kept open",
       {SiteStep::Send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), SiteStep::HoldOpen()},
       true,
       200,
       "",
       "",
       ""},
      {"301 is not followed",
       SiteStep::Reply("HTTP/1.1 301 Moved Permanently\r\n"
                       "Location: /search/elsewhere\r\n"
                       "Content-Length: 5\r\n"
                       "\r\n"
                       "moved"),
       false, 301, "", "", "HTTP 301"},
      {"401 asking for credentials is not answered",
       SiteStep::Reply("HTTP/1.1 401 Unauthorized\r\n"
                       "WWW-Authenticate: Basic realm=\"icp\"\r\n"
                       "Content-Length: 0\r\n"
                       "\r\n"),
       false, 401, "", "", "HTTP 401"},
      {"failing reply whose body never ends",
       {SiteStep::Send("HTTP/1.1 503 Service Unavailable\r\n\r\n"),
        SiteStep::Trickle(QByteArray(1000, 'x'), 5ms)},
       false,
       503,
       "",
       "",
       "HTTP 503",
       With(2s, 300ms)},
      {"100 is skipped, and only the final reply's type counts",
       SiteStep::Reply("HTTP/1.1 100 Continue\r\n"
                       "Content-Type: text/plain\r\n"
                       "\r\n"
                       "HTTP/1.1 200 OK\r\n"
                       "Content-Type: text/html; charset=GBK\r\n"
                       "Content-Length: 2\r\n"
                       "\r\n"
                       "ok"),
       true, 200, "ok", "text/html; charset=GBK", ""},
      {"a folded Content-Type",
       SiteStep::Reply("HTTP/1.1 200 OK\r\n"
                       "Content-Type: text/html;\r\n"
                       " charset=GBK\r\n"
                       "Content-Length: 2\r\n"
                       "\r\n"
                       "ok"),
       true, 200, "ok", "text/html; charset=GBK", ""},
      {"102 ends the fetch",
       SiteStep::Reply("HTTP/1.1 102 Processing\r\n"
                       "\r\n"
                       "HTTP/1.1 200 OK\r\n"
                       "Content-Length: 2\r\n"
                       "\r\n"
                       "ok"),
       false, 102, "", "", "interim reply 102"},
      {"chunked with an extension and a trailer, connection kept open",
       {SiteStep::Send("HTTP/1.1 200 OK\r\n"
                       "Transfer-Encoding: chunked\r\n"
                       "Content-Type: text/html\r\n"
                       "\r\n"
                       "5;name=value\r\n"
                       "hello\r\n"
                       "6\r\n"
                       " world\r\n"
                       "0\r\n"
                       "X-Trailer: done\r\n"
                       "Content-Type: text/plain\r\n"
                       "\r\n"),
        SiteStep::HoldOpen()},
       true,
       200,
       "hello world",
       "text/html",
       ""},
      {"chunked cut off before its last chunk",
       SiteStep::Reply("HTTP/1.1 200 OK\r\n"
                       "Transfer-Encoding: chunked\r\n"
                       "\r\n"
                       "5\r\n"
                       "hello\r\n"),
       false, 200, "", "", "cut short"},
      {"Chunked, capitalised, cut off before its last chunk",
       SiteStep::Reply("HTTP/1.1 200 OK\r\n"
                       "Transfer-Encoding: Chunked\r\n"
                       "\r\n"
                       "5\r\n"
                       "hello\r\n"),
       false, 200, "", "", "cut short"},
      {"Content-Length with the site closing early gives what came",
       SiteStep::Reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<html>part"), true, 200,
       "<html>part", "", ""},
      {"Content-Length ends the body on a connection kept open",
       {SiteStep::Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbodyEXTRA"),
        SiteStep::HoldOpen()},
       true,
       200,
       "body",
       "",
       ""},
      {"multipart ends with its close line though the connection stays open",
       {SiteStep::Send("HTTP/1.1 200 OK\r\n"
                       "Content-Type: multipart/mixed; boundary=\"XyZ\"\r\n"
                       "\r\n"
                       "--XyZ\r\n"
                       "Content-Type: text/html\r\n"
                       "\r\n"
                       "<p>--XyZ-- inside a line</p>\r\n"
                       "--XyZ--\r\n"
                       "epilogue"),
        SiteStep::HoldOpen()},
       true,
       200,
       "--XyZ\r\n"
       "Content-Type: text/html\r\n"
       "\r\n"
       "<p>--XyZ-- inside a line</p>\r\n"
       "--XyZ--\r\n",
       "multipart/mixed; boundary=\"XyZ\"",
       "",
       With(10s, 10s)},
      {"multipart close line split across packets",
       {SiteStep::Send("HTTP/1.1 200 OK\r\n"
                       "Content-Type: multipart/related; boundary=b1\r\n"
                       "\r\n"
                       "--b1\r\n"
                       "\r\n"
                       "x\r\n"
                       "--b1-"),
        SiteStep::Pause(100ms), SiteStep::Send("-\r\n"), SiteStep::HoldOpen()},
       true,
       200,
       "--b1\r\n\r\nx\r\n--b1--\r\n",
       "multipart/related; boundary=b1",
       "",
       With(10s, 10s)},
      {"no framing reads until close",
       {SiteStep::Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html>"),
        SiteStep::Pause(50ms), SiteStep::Send("</html>"), SiteStep::Close()},
       true,
       200,
       "<html></html>",
       "text/html",
       ""},
      {"HTTP/1.0 reply", SiteStep::Reply("HTTP/1.0 200 OK\r\n\r\nold"), true, 200, "old", "", ""},
      {"gzip content coding is kept as it came",
       SiteStep::Reply("HTTP/1.1 200 OK\r\n"
                       "Content-Type: text/html\r\n"
                       "Content-Encoding: gzip\r\n"
                       "Content-Length: 17\r\n"
                       "\r\n" +
                       kGzipBytes),
       true, 200, kGzipBytes, "text/html", ""},
      {"garbage instead of a status line", SiteStep::Reply("garbage\r\n\r\n<html></html>"), false,
       0, "", "", "malformed reply"},
      {"code not right after the first blank",
       SiteStep::Reply("HTTP/1.1  200 OK\r\nContent-Length: 2\r\n\r\nok"), false, 0, "", "",
       "malformed reply"},
      {"body over the cap", SiteStep::Reply(LoopbackSite::OkReply("0123456789abcdefX")), false, 200,
       "", "", "reply over 16 bytes", With(2s, 3s, 16)},
      {"unframed body over the cap",
       {SiteStep::Send("HTTP/1.1 200 OK\r\n\r\n" + QByteArray(5000, 'x')), SiteStep::HoldOpen()},
       false,
       200,
       "",
       "",
       "reply over 4 KiB",
       With(2s, 3s, 4096)},
      {"body exactly at the cap", SiteStep::Reply(LoopbackSite::OkReply("0123456789abcdef")), true,
       200, "0123456789abcdef", "text/html; charset=UTF-8", "", With(2s, 3s, 16)},
      {"multipart close line ending at the cap",
       {SiteStep::Send("HTTP/1.1 200 OK\r\n"
                       "Content-Type: multipart/mixed; boundary=b\r\n"
                       "\r\n"
                       "--b--\r\n"
                       "epilogue"),
        SiteStep::HoldOpen()},
       true,
       200,
       "--b--\r\n",
       "multipart/mixed; boundary=b",
       "",
       With(2s, 3s, 7)},
      {"multipart delimiter at the cap that runs on",
       {SiteStep::Send("HTTP/1.1 200 OK\r\n"
                       "Content-Type: multipart/mixed; boundary=b\r\n"
                       "\r\n"
                       "--b--x\r\n"
                       "--b--\r\n"),
        SiteStep::HoldOpen()},
       false,
       200,
       "",
       "",
       "reply over 5 bytes",
       With(2s, 3s, 5)},
      {"silent site ends at the deadline",
       {SiteStep::HoldOpen()},
       false,
       0,
       "",
       "",
       "timed out after 300 ms",
       With(10s, 300ms)},
      {"silent site ends at the idle limit",
       {SiteStep::Send("HTTP/1.1 200 OK\r\n"), SiteStep::HoldOpen()},
       false,
       200,
       "",
       "",
       "timed out: no data for 200 ms",
       With(200ms, 10s)},
      {"trickling site ends at the deadline",
       {SiteStep::Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n"),
        SiteStep::Trickle(QByteArray(1000, 'x'), 20ms)},
       false,
       200,
       "",
       "",
       "timed out after 400 ms",
       With(10s, 400ms)},
      {"trickling faster than the idle limit is no idle time-out",
       {SiteStep::Send("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n"),
        SiteStep::Trickle(QByteArray(20, 'x'), 30ms)},
       true,
       200,
       QByteArray(20, 'x'),
       "",
       "",
       With(300ms, 5s)},
      {"a header line trickled faster than the idle limit is no idle time-out",
       {SiteStep::Send("HTTP/1.1 200 OK\r\nX-Padding: "),
        SiteStep::Trickle(QByteArray(300, 'p'), 3ms),
        SiteStep::Send("\r\nContent-Length: 2\r\n\r\nok")},
       true,
       200,
       "ok",
       "",
       "",
       With(300ms, 5s)},
      // However the site ends a head it has not finished, no page comes of it.
      {"closed inside a header line", SiteStep::Reply("HTTP/1.1 200 OK\r\nContent-Ty"), false, 200,
       "", "", "reply cut short"},
      {"closed after the status line", SiteStep::Reply("HTTP/1.1 200 OK\r\n"), false, 200, "", "",
       "reply cut short"},
      {"closed after a Content-Length, before the empty line",
       SiteStep::Reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n"), false, 200, "", "",
       "reply cut short"},
      {"closed after a 100's head", SiteStep::Reply("HTTP/1.1 100 Continue\r\n\r\n"), false, 100,
       "", "", "reply cut short"},
      // libcurl hands over whole lines only, so half a status line is no reply at all to it.
      {"closed inside the status line", SiteStep::Reply("HTTP/1.1 20"), false, 0, "", "",
       "connection closed without a reply"},
      {"closed inside the head of a chunked reply",
       SiteStep::Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"), false, 200, "", "",
       "reply cut short"},
      {"reset inside the head",
       {SiteStep::Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"), SiteStep::Pause(50ms),
        SiteStep::Reset()},
       false,
       200,
       "",
       "",
       "connection reset"},
      {"a header line longer than the HTTP client takes",
       SiteStep::Reply("HTTP/1.1 200 OK\r\nX-Padding: " + QByteArray(200 * 1024, 'p') +
                       "\r\nContent-Length: 2\r\n\r\nok"),
       false, 200, "", "", "reply header too long"},
      {"reset before any reply", {SiteStep::Reset()}, false, 0, "", "", "connection reset"},
      {"reset in the middle of the body",
       {SiteStep::Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart"), SiteStep::Pause(50ms),
        SiteStep::Reset()},
       false,
       200,
       "",
       "",
       "connection reset"},
      {"closed without a reply", {SiteStep::Close()}, false, 0, "", "", "without a reply"},
  };
}

// All rows share one site and one request, so every row's framing must leave the client ready for
// the next exchange.
TEST(PageFetchTest, Replies) {
  LoopbackSite site;
  const auto endpoint = ParseLookupBaseUrl(site.BaseUrl());
  ASSERT_TRUE(endpoint.has_value());
  // The same request for "example.cn" is sent for every row; only the site's scripted reply
  // changes.
  const LookupRequest request = BuildLookupRequest(*endpoint, u"example.cn");

  for (const ReplyCase& row : ReplyCases()) {
    SCOPED_TRACE(row.name);
    // Enqueued before the fetch, so the site's next connection plays this row's steps.
    site.Enqueue(row.reply);
    // Counting from the previous total lets the check below demand exactly one new request per
    // row, whatever earlier rows left.
    const qsizetype before = site.Requests().size();
    QElapsedTimer clock;
    clock.start();

    // FetchPage returns only when the exchange has ended, so the elapsed time covers the whole
    // fetch. With a 300 ms deadline, the guard below allows up to 3300 ms.
    const FetchedPage page = FetchPage(request, row.limits);

    // A generous guard against hangs: each row's own limits bound it well below this.
    EXPECT_LT(clock.elapsed(), row.limits.overallDeadline.count() + 3000);
    // One exchange, whatever the reply: no retry, no redirect.
    EXPECT_EQ(site.Requests().size(), before + 1);
    // The failure reason is printed on a mismatch, so a wrong outcome shows why the fetch stopped.
    EXPECT_EQ(page.ok, row.ok) << page.failureReason.toStdString();
    // Compared on failures too: "301 is not followed" expects 301, and "closed after a 100's head"
    // expects 100.
    EXPECT_EQ(page.httpStatus, row.status);
    // Every failure has a kind, and only a site that never sent a status line gave no reply.
    EXPECT_EQ(page.failureKind == FetchFailureKind::None, row.ok);
    // Rows with status 0 mix malformed status lines with replies that never came, so only rows
    // that read a status are checked here.
    if (row.status != 0) {
      EXPECT_FALSE(NoReplyCame(page));
    }
    if (row.ok) {
      EXPECT_EQ(page.body, row.body);
      EXPECT_EQ(page.contentType, row.contentType);
      EXPECT_TRUE(page.failureReason.isEmpty());
    } else {
      // A failed page carries no body even when bytes arrived, as in "reset in the middle of the
      // body", which sent "part" first.
      EXPECT_TRUE(page.body.isEmpty());
      // A substring check, so the reason may hold more detail than the row names.
      EXPECT_TRUE(page.failureReason.contains(QString::fromUtf8(row.reason)))
          << page.failureReason.toStdString();
    }
  }
}

// A body held in memory never takes more room than the cap, however it grows: the memory a
// worker may hold is the cap, not twice it.
TEST(PageFetchTest, BodyNeverHoldsMoreThanTheCap) {
  // 300,000 lies between 262,144 and 524,288, so a buffer that doubled from the former would land
  // at the latter and fail the capacity check.
  constexpr qint64 kCap = 300'000;  // no power of two, so growth by doubling would pass it
  LoopbackSite site;
  const QByteArray body(kCap, 'x');
  // The head declares exactly kCap bytes, so the body ends at the cap rather than over it.
  CannedReply reply{SiteStep::Send(
      "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kCap) + "\r\n\r\n")};
  // Sends 7000-byte pieces with a 1 ms pause after each: 42 full pieces make 294,000 bytes and a
  // 43rd carries the last 6,000. The buffer therefore grows over many writes instead of once.
  for (qsizetype at = 0; at < body.size(); at += 7000) {
    reply.append(SiteStep::Send(body.mid(at, 7000)));
    reply.append(SiteStep::Pause(1ms));
  }
  site.Enqueue(reply);
  const auto endpoint = ParseLookupBaseUrl(site.BaseUrl());
  ASSERT_TRUE(endpoint.has_value());

  // The cap equals the body's length, so this fetch must succeed at the cap, as the "body exactly
  // at the cap" row does.
  const FetchedPage page = FetchPage(BuildLookupRequest(*endpoint, u"a.cn"), With(2s, 5s, kCap));

  ASSERT_TRUE(page.ok) << page.failureReason.toStdString();
  EXPECT_EQ(page.body.size(), kCap);
  // One byte of slack over the cap; growth to 524,288 would fail this.
  EXPECT_LE(page.body.capacity(), kCap + 1);
}

// A site that limits its rate says when to come back on a 429 or a 503 only; the wait is
// measured by the reply's own Date when it has one.
TEST(PageFetchTest, RetryAfterComesBackOnlyFromA429OrA503) {
  // In the date row, Date is 08:49:37 and Retry-After is 08:54:37, so the wait is 5 minutes = 300
  // s counted from the site's Date and not from the local clock.
  const struct {
    const char* name;
    QByteArray head;
    std::optional<qint64> seconds;
  } cases[] = {
      {"429 in seconds", "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 30\r\n", 30},
      {"503 until a date by the site's clock",
       "HTTP/1.1 503 Service Unavailable\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
       "Retry-After: Sun, 06 Nov 1994 08:54:37 GMT\r\n",
       300},
      {"429 without one", "HTTP/1.1 429 Too Many Requests\r\n", std::nullopt},
      {"an unreadable one", "HTTP/1.1 503 Busy\r\nRetry-After: later\r\n", std::nullopt},
      {"a redirect's is not about the site's load",
       "HTTP/1.1 301 Moved\r\nLocation: /x\r\nRetry-After: 30\r\n", std::nullopt},
      {"nor a 500's", "HTTP/1.1 500 Oops\r\nRetry-After: 30\r\n", std::nullopt},
  };
  LoopbackSite site;
  const auto endpoint = ParseLookupBaseUrl(site.BaseUrl());
  ASSERT_TRUE(endpoint.has_value());
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Each row's head gets the same 4-byte body "busy", framed by Content-Length 4.
    site.Enqueue(SiteStep::Reply(row.head + "Content-Length: 4\r\n\r\nbusy"));
    const FetchedPage page = FetchPage(BuildLookupRequest(*endpoint, u"a.cn"), TestLimits());
    EXPECT_FALSE(page.ok);
    // Every row is a status failure, so retryAfter is the only thing that differs between them.
    EXPECT_EQ(page.failureKind, FetchFailureKind::HttpStatus);
    // An ASSERT, so the dereference below is reached only when both sides hold a value.
    ASSERT_EQ(page.retryAfter.has_value(), row.seconds.has_value());
    if (page.retryAfter) {
      EXPECT_EQ(page.retryAfter->count(), *row.seconds);
    }
  }
}

// A failing reply's body is read and dropped only up to the cap: a site that sends more and
// keeps the connection open does not hold the fetch until one of its time-outs.
TEST(PageFetchTest, AFailingReplysBodyIsDroppedOnlyUpToTheCap) {
  // 5000 bytes follow a 503 head with no framing on a connection kept open, five times the
  // 1000-byte cap used below.
  LoopbackSite site;
  site.Enqueue({SiteStep::Send("HTTP/1.1 503 Service Unavailable\r\n\r\n" + QByteArray(5000, 'x')),
                SiteStep::HoldOpen()});
  const auto endpoint = ParseLookupBaseUrl(site.BaseUrl());
  ASSERT_TRUE(endpoint.has_value());
  QElapsedTimer clock;
  clock.start();

  // Both time-outs are 60 s, so the 30 s bound below can hold only if reading stops at the cap.
  const FetchedPage page =
      FetchPage(BuildLookupRequest(*endpoint, u"a.cn"), With(60s, 60s, /*cap=*/1000));

  // An exact match: the reason stays the status and does not turn into an over-cap reason.
  EXPECT_EQ(page.failureReason, u"HTTP 503"_s);
  EXPECT_EQ(page.failureKind, FetchFailureKind::HttpStatus);
  EXPECT_EQ(page.httpStatus, 503);
  EXPECT_LT(clock.elapsed(), 30'000) << "the fetch waited for a time-out instead of the cap";
}

// The lookup base points at the RefusingPort's port, and the fetch must fail as refused before any
// reply.
TEST(PageFetchTest, RefusedConnection) {
  const test::RefusingPort closed;
  const auto endpoint =
      ParseLookupBaseUrl(u"http://127.0.0.1:"_s + QString::number(closed.Port()) + u"/search/"_s);
  ASSERT_TRUE(endpoint.has_value());

  const FetchedPage page = FetchPage(BuildLookupRequest(*endpoint, u"a.cn"), TestLimits());

  EXPECT_FALSE(page.ok);
  // Status 0, because no status line was read.
  EXPECT_EQ(page.httpStatus, 0);
  EXPECT_EQ(page.failureReason, u"connection refused");
  EXPECT_EQ(page.failureKind, FetchFailureKind::Refused);
  EXPECT_TRUE(NoReplyCame(page));
}

// How libcurl's ends of a transfer read. A header line over libcurl's limit comes back as
// CURLE_OUT_OF_MEMORY without text from libcurl 7.88, so only the head being read tells it
// from memory running out.
TEST(FetchFailureTest, TransferEnds) {
  // One case: a TransferEnd as it would come back from libcurl, with the words and the kind it
  // must read as.
  struct Row {
    const char* name;
    fetch_failure::TransferEnd end;
    const char* words;
    FetchFailureKind kind;
  };
  // Every end carries the same codeText, so rows can tell when that fallback text is used, as in
  // "anything else, without" and "the proxy's name unresolved".
  const auto End = [](CURLcode code, long osErrno, bool connected, bool inHead,
                      QByteArrayView errorText = {}) {
    fetch_failure::TransferEnd end;
    end.code = code;
    end.osErrno = osErrno;
    end.connected = connected;
    end.inHead = inHead;
    end.errorText = errorText;
    end.codeText = "libcurl's words";
    return end;
  };
  // Marks the end as having gone through a proxy. The rows show that failures before connecting
  // then read as "proxy: …" with kind Proxy, while the site's unresolved name and a reset after
  // connecting keep their own kinds.
  const auto Via = [](fetch_failure::TransferEnd end) {
    end.viaProxy = true;
    return end;
  };
  // connected and inHead choose the case. Out of memory reads as a long header only when connected
  // and inside the head. A time-out reads with the connect limit (2 s) before connecting and with
  // the overall deadline (3 s) after it.
  const Row rows[] = {
      {"out of memory inside the head", End(CURLE_OUT_OF_MEMORY, 0, true, true),
       "reply header too long", FetchFailureKind::Malformed},
      {"out of memory in the body", End(CURLE_OUT_OF_MEMORY, 0, true, false), "out of memory",
       FetchFailureKind::Local},
      {"out of memory before connecting", End(CURLE_OUT_OF_MEMORY, 0, false, true), "out of memory",
       FetchFailureKind::Local},
      {"a later libcurl's limit on the whole head",
       End(CURLE_RECV_ERROR, 0, true, true, "Too large response headers: 307200 > 307200"),
       "reply header too long", FetchFailureKind::Malformed},
      {"refused", End(CURLE_COULDNT_CONNECT, ECONNREFUSED, false, true), "connection refused",
       FetchFailureKind::Refused},
      {"time-out while connecting", End(CURLE_OPERATION_TIMEDOUT, 0, false, true),
       "timed out connecting after 2 s", FetchFailureKind::TimedOut},
      {"time-out after connecting", End(CURLE_OPERATION_TIMEDOUT, 0, true, true),
       "timed out after 3 s", FetchFailureKind::TimedOut},
      {"reset", End(CURLE_RECV_ERROR, ECONNRESET, true, false), "connection reset",
       FetchFailureKind::Reset},
      {"a broken chunk", End(CURLE_RECV_ERROR, 0, true, false), "malformed reply",
       FetchFailureKind::Malformed},
      {"a body cut short", End(CURLE_PARTIAL_FILE, 0, true, false), "reply cut short",
       FetchFailureKind::CutShort},
      {"anything else, with libcurl's text", End(CURLE_TOO_MANY_REDIRECTS, 0, true, false, "odd"),
       "odd", FetchFailureKind::Malformed},
      {"anything else, without", End(CURLE_TOO_MANY_REDIRECTS, 0, true, false), "libcurl's words",
       FetchFailureKind::Malformed},
      {"the proxy's name unresolved", End(CURLE_COULDNT_RESOLVE_PROXY, 0, false, true),
       "proxy: libcurl's words", FetchFailureKind::Proxy},
      {"the proxy refusing", Via(End(CURLE_COULDNT_CONNECT, ECONNREFUSED, false, true)),
       "proxy: connection refused", FetchFailureKind::Proxy},
      {"the proxy silent while connecting", Via(End(CURLE_OPERATION_TIMEDOUT, 0, false, true)),
       "proxy: timed out connecting after 2 s", FetchFailureKind::Proxy},
      {"a tunnel the proxy refused",
       Via(End(CURLE_RECV_ERROR, 0, false, true, "CONNECT tunnel failed, response 403")),
       "proxy: CONNECT tunnel failed, response 403", FetchFailureKind::Proxy},
      {"the site's name, resolved here for socks5",
       Via(End(CURLE_COULDNT_RESOLVE_HOST, 0, false, true)), "could not resolve host",
       FetchFailureKind::NameNotFound},
      {"a reset after the proxy carried the request",
       Via(End(CURLE_RECV_ERROR, ECONNRESET, true, false)), "connection reset",
       FetchFailureKind::Reset},
      {"the site's name unresolved", End(CURLE_COULDNT_RESOLVE_HOST, 0, false, true),
       "could not resolve host", FetchFailureKind::NameNotFound},
      {"no route", End(CURLE_COULDNT_CONNECT, EHOSTUNREACH, false, true), "host unreachable",
       FetchFailureKind::Unreachable},
      {"closed without a reply", End(CURLE_GOT_NOTHING, 0, true, true),
       "connection closed without a reply", FetchFailureKind::NoReply},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The limits are passed so that time-out words can name their durations.
    EXPECT_EQ(fetch_failure::TransferFailure(row.end, TestLimits()).toStdString(), row.words);
    EXPECT_EQ(fetch_failure::TransferFailureKind(row.end), row.kind);
  }
}

// A reason that reaches the window without its kind (why a run went on from a site) still gets
// the window's words for that kind: each of the words a failed fetch can carry tells its kind
// back, and words made elsewhere tell none rather than a wrong one.
TEST(FetchFailureTest, WordsTellTheirKindBack) {
  // Only the fields a row needs are set; the rest keep their defaults, so viaProxy is false unless
  // a row sets it.
  fetch_failure::TransferEnd tls;
  tls.code = CURLE_PEER_FAILED_VERIFICATION;
  tls.errorText = "SSL certificate problem: self-signed certificate";
  fetch_failure::TransferEnd proxyRefused;
  proxyRefused.code = CURLE_COULDNT_CONNECT;
  proxyRefused.osErrno = ECONNREFUSED;
  proxyRefused.viaProxy = true;
  fetch_failure::TransferEnd noConnection;
  noConnection.code = CURLE_COULDNT_CONNECT;
  noConnection.osErrno = EINVAL;
  // A failed send with EIO is expected to read as Malformed, as the "send failed" row shows.
  fetch_failure::TransferEnd sendFailed;
  sendFailed.code = CURLE_SEND_ERROR;
  sendFailed.osErrno = EIO;
  // Literal words must match the fetch's own words exactly: extra text after them, as in "HTTP
  // 5034" or "connection refused by the wall", gives None.
  const struct {
    const char* name;
    QString words;
    FetchFailureKind kind;
  } rows[] = {
      {"refused", u"connection refused"_s, FetchFailureKind::Refused},
      {"the proxy refused", fetch_failure::TransferFailure(proxyRefused, TestLimits()),
       FetchFailureKind::Proxy},
      {"no connection", fetch_failure::TransferFailure(noConnection, TestLimits()),
       FetchFailureKind::Unreachable},
      {"host unreachable", u"host unreachable"_s, FetchFailureKind::Unreachable},
      {"unresolved", u"could not resolve host"_s, FetchFailureKind::NameNotFound},
      {"silent", fetch_failure::NoDataFor(2500ms), FetchFailureKind::TimedOut},
      {"too slow", u"timed out connecting after 2 s"_s, FetchFailureKind::TimedOut},
      {"closed", u"connection closed without a reply"_s, FetchFailureKind::NoReply},
      {"reset", u"connection reset"_s, FetchFailureKind::Reset},
      {"cut short", fetch_failure::CutShort(), FetchFailureKind::CutShort},
      {"over the cap", fetch_failure::BodyOverCap(4 << 20), FetchFailureKind::OverCap},
      {"a long header", fetch_failure::HeaderTooLong(), FetchFailureKind::Malformed},
      {"malformed", fetch_failure::MalformedReply(), FetchFailureKind::Malformed},
      {"send failed", fetch_failure::TransferFailure(sendFailed, TestLimits()),
       FetchFailureKind::Malformed},
      {"a status", fetch_failure::HttpStatus(503), FetchFailureKind::HttpStatus},
      {"an interim status", fetch_failure::InterimReply(102), FetchFailureKind::HttpStatus},
      {"no memory", fetch_failure::OutOfMemory(), FetchFailureKind::Local},
      {"no client", fetch_failure::ClientUnavailable("no libcurl"), FetchFailureKind::Local},
      {"secure connection", fetch_failure::TransferFailure(tls, TestLimits()),
       FetchFailureKind::Tls},
      // Not the fetch's words: no kind is made up for them.
      {"libcurl's own text", u"Maximum (50) redirects followed"_s, FetchFailureKind::None},
      {"the policy's", u"the site kept asking to wait (5 times)"_s, FetchFailureKind::None},
      {"a status with more after it", u"HTTP 5034"_s, FetchFailureKind::None},
      {"a status that is no number", u"HTTP abc"_s, FetchFailureKind::None},
      {"refused, and more", u"connection refused by the wall"_s, FetchFailureKind::None},
      {"nothing", QString(), FetchFailureKind::None},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The words are printed on a mismatch, so it is clear which text was misread.
    EXPECT_EQ(fetch_failure::KindOfWords(row.words), row.kind) << row.words.toStdString();
  }
}

// Restores one environment variable when it goes out of scope.
class ScopedEnv {
 public:
  // Saves the old value when the variable is set and then overwrites it, since the last argument
  // to setenv allows replacing an existing value.
  ScopedEnv(const char* name, const QByteArray& value) : name_(name) {
    // Copied before setenv runs, because setenv may change the storage that getenv's pointer
    // refers to.
    if (const char* old = std::getenv(name)) old_ = QByteArray(old);
    ::setenv(name, value.constData(), 1);
  }
  // Restores the saved value, or unsets the variable when none was saved; the optional keeps a
  // variable that was unset apart from one that was set but empty.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->constData(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Kept as a pointer, not copied, so the name must outlive the object; the tests pass string
  // literals.
  const char* name_;
  std::optional<QByteArray> old_;
};

// Both proxy variables point at a port expected to refuse connections, so a fetch that took them
// up would fail and never read "direct".
TEST(PageFetchTest, ProxySettingsOfTheEnvironmentAreIgnored) {
  const test::RefusingPort proxy;
  const QByteArray proxyUrl = "http://127.0.0.1:" + QByteArray::number(proxy.Port());
  const ScopedEnv httpProxy("http_proxy", proxyUrl);
  const ScopedEnv allProxy("ALL_PROXY", proxyUrl);
  // An empty NO_PROXY, so no host is exempted from the proxy by that variable.
  const ScopedEnv noProxy("NO_PROXY", "");
  LoopbackSite site;
  site.Enqueue(SiteStep::Reply(LoopbackSite::OkReply("direct")));
  const auto endpoint = ParseLookupBaseUrl(site.BaseUrl());
  ASSERT_TRUE(endpoint.has_value());

  const FetchedPage page = FetchPage(BuildLookupRequest(*endpoint, u"a.cn"), TestLimits());

  EXPECT_TRUE(page.ok) << page.failureReason.toStdString();
  EXPECT_EQ(page.body, "direct");
}

// Zero limits would mean "no limit" to libcurl; here they must still end the fetch.
TEST(PageFetchTest, ZeroLimitsStillEndTheFetch) {
  // Nothing in this test raises the limits, so only zero values decide how long the fetch runs.
  LoopbackSite site;
  // Were a zero taken as "no limit", this reply would be read whole after three seconds.
  site.Enqueue({SiteStep::Send("HTTP/1.1 200 OK\r\n\r\n"), SiteStep::Pause(3s), SiteStep::Close()});
  const auto endpoint = ParseLookupBaseUrl(site.BaseUrl());
  ASSERT_TRUE(endpoint.has_value());
  // maxBodyBytes keeps its default; only the three time limits are zeroed.
  FetchLimits limits;
  limits.connectTimeout = 0ms;
  limits.idleTimeout = 0ms;
  limits.overallDeadline = 0ms;
  QElapsedTimer clock;
  clock.start();

  const FetchedPage page = FetchPage(BuildLookupRequest(*endpoint, u"a.cn"), limits);

  EXPECT_FALSE(page.ok);
  // 2000 ms is shorter than the site's 3 s pause, so a fetch that treated zero as no limit would
  // fail this bound.
  EXPECT_LT(clock.elapsed(), 2000);
}

}  // namespace
}  // namespace corvand
