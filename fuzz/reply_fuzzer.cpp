// Raw reply bytes from a loopback site through the real fetch. The first input byte picks how
// the site ends the connection (bit 0: a reset instead of a FIN); the rest is the reply.
//
// Beyond "never crashes, never hangs", a plain reading of the reply handling covers the
// replies it understands (a well-formed status line, a few ordinary headers, a body framed
// by Content-Length or by the close) and the fetch must agree with it on those.
#include "fuzz_check.h"
#include "one_reply_server.h"
#include "wire/page_fetch.h"
#include "wire/request.h"

#include <QByteArrayView>
#include <QList>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<corvand::fuzz::OneReplyServer> server;
corvand::LookupRequest request;

// Every wait is short: the site always closes after its reply, so only a fault waits.
const corvand::FetchLimits kLimits{std::chrono::milliseconds(2000), std::chrono::milliseconds(2000),
                                   std::chrono::milliseconds(5000), 256 * 1024};

struct Expected {
  bool ok = false;
  long status = 0;
  QByteArray body;
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsToken(QByteArrayView name) {
  if (name.isEmpty()) return false;
  for (const char c : name) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && c != '-') return false;
  }
  return true;
}

// Nullopt for anything outside the plain subset: the fetch may then do what it likes, short
// of crashing or hanging.
std::optional<Expected> PlainReading(QByteArrayView reply, bool reset) {
  // A reset may throw away bytes the client had not read yet, the status line included.
  if (reset) return std::nullopt;
  const qsizetype headEnd = reply.indexOf("\r\n\r\n");
  if (headEnd < 0) return std::nullopt;
  const QList<QByteArray> lines = reply.first(headEnd).toByteArray().split('\n');
  const QByteArray statusLine = lines[0].endsWith('\r') ? lines[0].chopped(1) : QByteArray();
  if (!(statusLine.startsWith("HTTP/1.1 ") || statusLine.startsWith("HTTP/1.0 ")) ||
      statusLine.size() < 12) {
    return std::nullopt;
  }
  for (const char c : statusLine) {
    if (c < 0x20 || c > 0x7e) return std::nullopt;
  }
  const QByteArray code = statusLine.mid(9, 3);
  if (code[0] < '2' || code[0] > '5' || !IsDigit(code[1]) || !IsDigit(code[2]) ||
      (statusLine.size() > 12 && statusLine[12] != ' ')) {
    return std::nullopt;
  }
  Expected expected;
  expected.status = code.toLong();
  // Framing past a 2xx status is the interesting part; a 204 and 205 have bodies of their own
  // rules, so they stay outside.
  if (expected.status == 204 || expected.status == 205 || expected.status == 206) {
    return std::nullopt;
  }
  std::optional<qsizetype> contentLength;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    if (!lines[i].endsWith('\r')) return std::nullopt;
    const QByteArray line = lines[i].chopped(1);
    const qsizetype colon = line.indexOf(": ");
    if (colon < 0) return std::nullopt;
    const QByteArray name = line.first(colon).toLower();
    const QByteArray value = line.sliced(colon + 2);
    if (!IsToken(name)) return std::nullopt;
    for (const char c : value) {
      if (c < 0x21 || c > 0x7e) return std::nullopt;
    }
    if (name == "content-length") {
      if (contentLength || value.isEmpty() || value.size() > 9) return std::nullopt;
      for (const char c : value) {
        if (!IsDigit(c)) return std::nullopt;
      }
      contentLength = value.toLongLong();
    } else if (name != "content-type" && name != "server" && name != "date" && name != "x-note") {
      return std::nullopt;
    }
  }
  expected.ok = expected.status >= 200 && expected.status <= 299;
  if (!expected.ok) return expected;
  const QByteArrayView rest = reply.sliced(headEnd + 4);
  expected.body =
      (contentLength ? rest.first(std::min(*contentLength, rest.size())) : rest).toByteArray();
  if (expected.body.size() > kLimits.maxBodyBytes) return std::nullopt;
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  server = std::make_unique<corvand::fuzz::OneReplyServer>();
  const QString base = u"http://127.0.0.1:"_s + QString::number(server->Port()) + u"/search/"_s;
  const auto endpoint = corvand::ParseLookupBaseUrl(base);
  CORVAND_FUZZ_CHECK(endpoint.has_value(), "the loopback base address parses");
  request = corvand::BuildLookupRequest(*endpoint, u"example.com");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool reset = (data[0] & 1) != 0;
  const QByteArrayView reply(data + 1, static_cast<qsizetype>(size - 1));
  server->SetReply(reply.toByteArray(), reset);

  const corvand::FetchedPage page = corvand::FetchPage(request, kLimits);
  if (page.ok) {
    CORVAND_FUZZ_CHECK(page.httpStatus >= 200 && page.httpStatus <= 299, "ok means 2xx");
    // The protocol name is matched without regard to case, as libcurl does.
    CORVAND_FUZZ_CHECK(
        reply.first(std::min<qsizetype>(5, reply.size())).toByteArray().toUpper() == "HTTP/",
        "ok needs a status line");
    CORVAND_FUZZ_CHECK(page.body.size() <= kLimits.maxBodyBytes, "the body is bounded");
    CORVAND_FUZZ_CHECK(page.httpStatus != 204 || page.body.isEmpty(), "a 204 page is empty");
  } else {
    CORVAND_FUZZ_CHECK(page.body.isEmpty(), "a failed fetch gives the empty page");
    CORVAND_FUZZ_CHECK(!page.failureReason.isEmpty(), "a failure says why");
  }
  // A head ends with an empty line; a reply without one never reached its body.
  if (!reply.contains("\n\n") && !reply.contains("\n\r")) {
    CORVAND_FUZZ_CHECK(!page.ok, "a reply whose head never ended gives no page");
  }
  if (const std::optional<Expected> expected = PlainReading(reply, reset)) {
    CORVAND_FUZZ_CHECK(page.ok == expected->ok, "success differs from the plain reading");
    CORVAND_FUZZ_CHECK(page.httpStatus == expected->status, "the status code differs");
    if (expected->ok) {
      CORVAND_FUZZ_CHECK(page.body == expected->body, "the body differs from the plain reading");
    }
  }
  return 0;
}
