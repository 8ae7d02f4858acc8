#include "wire/fetch_failure.h"

#include "wire/page_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>

namespace corvand {

bool IsNoReply(FetchFailureKind kind) {
  switch (kind) {
    case FetchFailureKind::NameNotFound:
    case FetchFailureKind::Refused:
    case FetchFailureKind::Unreachable:
    case FetchFailureKind::TimedOut:
    case FetchFailureKind::Reset:
    case FetchFailureKind::NoReply:
      return true;
    default:
      return false;
  }
}

}  // namespace corvand

namespace corvand::fetch_failure {

using namespace Qt::Literals::StringLiterals;
using std::chrono::milliseconds;

QString DurationText(milliseconds span) {
  const auto ms = span.count();
  if (ms % 1000 == 0) return QString::number(ms / 1000) + u" s"_s;
  return QString::number(ms) + u" ms"_s;
}

QString SizeText(qint64 bytes) {
  constexpr qint64 kKiB = 1024;
  constexpr qint64 kMiB = 1024 * kKiB;
  if (bytes >= kMiB && bytes % kMiB == 0) return QString::number(bytes / kMiB) + u" MiB"_s;
  if (bytes >= kKiB && bytes % kKiB == 0) return QString::number(bytes / kKiB) + u" KiB"_s;
  return QString::number(bytes) + (bytes == 1 ? u" byte"_s : u" bytes"_s);
}

QString MalformedReply() {
  return u"malformed reply"_s;
}

QString InterimReply(long code) {
  return u"interim reply "_s + QString::number(code);
}

QString HttpStatus(long code) {
  return u"HTTP "_s + QString::number(code);
}

QString CutShort() {
  return u"reply cut short"_s;
}

QString BodyOverCap(qint64 cap) {
  return u"reply over "_s + SizeText(cap);
}

QString HeaderTooLong() {
  return u"reply header too long"_s;
}

QString NoDataFor(milliseconds idle) {
  return u"timed out: no data for "_s + DurationText(idle);
}

QString OutOfMemory() {
  return u"out of memory"_s;
}

QString ClientUnavailable() {
  return u"HTTP client unavailable"_s;
}

QString ClientUnavailable(QByteArrayView why) {
  return ClientUnavailable() + u": "_s + QString::fromUtf8(why);
}

namespace {

bool ConnectionWasReset(const TransferEnd& end) {
  if (end.osErrno == ECONNRESET || end.osErrno == EPIPE) return true;
  return end.errorText.contains("reset by peer");
}

// libcurl takes a header line of up to CURL_MAX_HTTP_HEADER bytes. Past that, 7.88 gives up
// with CURLE_OUT_OF_MEMORY and no text, later versions with CURLE_TOO_LARGE; from 8.2 on a
// head over its total limit reads "Too large response headers". While the head is being read
// libcurl asks for no memory of a size that could fail short of the whole process running
// out, so there the code means the site's header, not the machine.
bool HeaderOverLimit(const TransferEnd& end) {
  if (end.code == CURLE_OUT_OF_MEMORY) return true;
#if LIBCURL_VERSION_NUM >= 0x080600
  if (end.code == CURLE_TOO_LARGE) return true;
#endif
  return end.errorText.contains("Too large response headers");
}

}  // namespace

QString TransferFailure(const TransferEnd& end, const FetchLimits& limits) {
  if (TransferFailureKind(end) == FetchFailureKind::Proxy) {
    // Said as the proxy's, so that "connection refused" is not read as the site's refusal.
    const auto code = static_cast<CURLcode>(end.code);
    if (code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT) {
      TransferEnd reaching = end;
      reaching.viaProxy = false;
      return u"proxy: "_s + TransferFailure(reaching, limits);
    }
    if (!end.errorText.isEmpty()) return u"proxy: "_s + QString::fromUtf8(end.errorText);
    return u"proxy: "_s + QString::fromUtf8(end.codeText);
  }
  if (end.connected && end.inHead && HeaderOverLimit(end)) return HeaderTooLong();
  switch (static_cast<CURLcode>(end.code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return u"could not resolve host"_s;
    case CURLE_COULDNT_CONNECT:
      if (end.osErrno == ECONNREFUSED) return u"connection refused"_s;
      if (end.osErrno == ENETUNREACH || end.osErrno == EHOSTUNREACH) return u"host unreachable"_s;
      return u"could not connect"_s;
    case CURLE_OPERATION_TIMEDOUT:
      if (!end.connected && limits.connectTimeout < limits.overallDeadline) {
        return u"timed out connecting after "_s + DurationText(limits.connectTimeout);
      }
      return u"timed out after "_s + DurationText(limits.overallDeadline);
    case CURLE_GOT_NOTHING:
      return u"connection closed without a reply"_s;
    case CURLE_PARTIAL_FILE:
      return CutShort();
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      if (ConnectionWasReset(end)) return u"connection reset"_s;
      // Without a system error, libcurl refused what it read (a broken chunk, say).
      if (end.osErrno == 0 && end.code == CURLE_RECV_ERROR) return MalformedReply();
      return end.code == CURLE_RECV_ERROR ? u"receive failed"_s : u"send failed"_s;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_CONTENT_ENCODING:
      return MalformedReply();
    case CURLE_OUT_OF_MEMORY:
      return OutOfMemory();
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      return u"secure connection failed: "_s + QString::fromUtf8(end.errorText);
    default:
      break;
  }
  if (!end.errorText.isEmpty()) return QString::fromUtf8(end.errorText);
  return QString::fromUtf8(end.codeText);
}

FetchFailureKind TransferFailureKind(const TransferEnd& end) {
  using Kind = FetchFailureKind;
  if (end.connected && end.inHead && HeaderOverLimit(end)) return Kind::Malformed;
  const auto code = static_cast<CURLcode>(end.code);
  if (code == CURLE_COULDNT_RESOLVE_PROXY) return Kind::Proxy;
#if LIBCURL_VERSION_NUM >= 0x074900
  if (code == CURLE_PROXY) return Kind::Proxy;
#endif
  // Through a proxy, everything before the request goes out is between this machine and the
  // proxy: reaching it, its handshake, the tunnel it opens. Whatever fails there is the
  // proxy's failure, never the site's, except the site's name that socks5 resolves here.
  if (end.viaProxy && !end.connected && code != CURLE_COULDNT_RESOLVE_HOST) return Kind::Proxy;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return Kind::NameNotFound;
    case CURLE_COULDNT_CONNECT:
      return end.osErrno == ECONNREFUSED ? Kind::Refused : Kind::Unreachable;
    case CURLE_OPERATION_TIMEDOUT:
      return Kind::TimedOut;
    case CURLE_GOT_NOTHING:
      return Kind::NoReply;
    case CURLE_PARTIAL_FILE:
      return Kind::CutShort;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      if (ConnectionWasReset(end)) return Kind::Reset;
      return Kind::Malformed;
    case CURLE_OUT_OF_MEMORY:
      return Kind::Local;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      return Kind::Tls;
    default:
      return Kind::Malformed;
  }
}

FetchFailureKind KindOfWords(QStringView words) {
  using Kind = FetchFailureKind;
  // Most specific first: "proxy: connection refused" is the proxy's, not the site's refusal.
  static constexpr struct {
    QStringView start;
    bool whole;  // the words are exactly these, not only begin with them
    Kind kind;
  } kWords[] = {
      {u"proxy: ", false, Kind::Proxy},
      {u"could not resolve host", true, Kind::NameNotFound},
      {u"connection refused", true, Kind::Refused},
      {u"host unreachable", true, Kind::Unreachable},
      {u"could not connect", true, Kind::Unreachable},
      {u"timed out", false, Kind::TimedOut},
      {u"connection closed without a reply", true, Kind::NoReply},
      {u"connection reset", true, Kind::Reset},
      {u"reply cut short", true, Kind::CutShort},
      {u"reply over ", false, Kind::OverCap},
      {u"reply header too long", true, Kind::Malformed},
      {u"malformed reply", true, Kind::Malformed},
      {u"receive failed", true, Kind::Malformed},
      {u"send failed", true, Kind::Malformed},
      {u"HTTP client unavailable", false, Kind::Local},
      {u"out of memory", true, Kind::Local},
      {u"secure connection failed: ", false, Kind::Tls},
      {u"interim reply ", false, Kind::HttpStatus},
  };
  for (const auto& each : kWords) {
    if (each.whole ? words == each.start : words.startsWith(each.start)) return each.kind;
  }
  // "HTTP 503": the code alone follows.
  const QStringView http = u"HTTP ";
  const QStringView code = words.mid(std::min(http.size(), words.size()));
  if (words.startsWith(http) && code.size() == 3 &&
      std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
    return Kind::HttpStatus;
  }
  return Kind::None;
}

}  // namespace corvand::fetch_failure
