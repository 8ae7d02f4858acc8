#include "wire/page_fetch.h"

#include "wire/cookie_jar.h"
#include "wire/curl_process.h"
#include "wire/fetch_failure.h"
#include "wire/multipart_end.h"
#include "wire/reply_head.h"

#include <curl/curl.h>

#ifdef __linux__
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <QByteArrayView>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>
#include <memory>
#include <new>
#include <optional>

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

bool Is2xx(long status) {
  return status >= 200 && status <= 299;
}

FetchLimits Normalised(const FetchLimits& limits) {
  // libcurl reads a zero time-out as "none", which would make a wait unbounded.
  constexpr milliseconds kShortest{1};
  FetchLimits out = limits;
  out.connectTimeout = std::max(limits.connectTimeout, kShortest);
  out.idleTimeout = std::max(limits.idleTimeout, kShortest);
  out.overallDeadline = std::max(limits.overallDeadline, kShortest);
  out.maxBodyBytes = std::max<qint64>(limits.maxBodyBytes, 0);
  return out;
}

long ToCurlMs(milliseconds span) {
  return static_cast<long>(std::min<milliseconds::rep>(span.count(), LONG_MAX));
}

// What the callbacks learn about the exchange while libcurl runs it.
struct Exchange {
  explicit Exchange(const FetchLimits& l) : limits(l), lastActivity(Clock::now()) {}

  const FetchLimits limits;
  ReplyHead head;
  QByteArray body;
  bool multipartClosed = false;
  qint64 droppedBytes = 0;
  bool connected = false;
  curl_socket_t socket = CURL_SOCKET_BAD;  // the connection's, once libcurl has made it
  Clock::time_point lastActivity;
  // Why a callback stopped the transfer, if it did.
  std::optional<QString> abortReason;
  FetchFailureKind abortKind = FetchFailureKind::None;

  void Abort(QString reason, FetchFailureKind kind) {
    abortReason = std::move(reason);
    abortKind = kind;
  }
};

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) noexcept {
  auto& ex = *static_cast<Exchange*>(user);
  const size_t length = size * count;
  try {
    ex.lastActivity = Clock::now();
    const QByteArrayView line(data, static_cast<qsizetype>(length));
    if (ex.head.Feed(line) == ReplyHead::Step::Fail) {
      ex.Abort(ex.head.FailureReason(), ex.head.FailureKind());
      return 0;
    }
    return length;
  } catch (...) {
    ex.Abort(fetch_failure::OutOfMemory(), FetchFailureKind::Local);
    return 0;
  }
}

// QByteArray doubles its capacity as it grows, so near the cap it would hold up to twice the
// cap; this doubles too, but never past `most`.
void MakeRoom(QByteArray& body, qsizetype needed, qsizetype most) {
  if (needed <= body.capacity()) return;
  body.reserve(std::min(most, std::max(needed, 2 * body.capacity())));
}

size_t OnBodyBytes(char* data, size_t size, size_t count, void* user) noexcept {
  auto& ex = *static_cast<Exchange*>(user);
  const size_t length = size * count;
  try {
    ex.lastActivity = Clock::now();
    const qint64 cap = ex.limits.maxBodyBytes;

    // A failing reply's body is read and dropped, so the site sees its reply taken in full;
    // the cap still bounds how long that goes on.
    if (!Is2xx(ex.head.Status())) {
      ex.droppedBytes += static_cast<qint64>(length);
      return ex.droppedBytes > cap ? 0 : length;
    }

    // One byte past the cap is enough to tell whether a multipart close line at the cap runs on
    // into other text; more would only cost memory, since such a body fails anyway.
    const qsizetype before = ex.body.size();
    const qsizetype most = cap < std::numeric_limits<qsizetype>::max() ? cap + 1 : cap;
    const qsizetype take = std::min(static_cast<qsizetype>(length), most - before);
    MakeRoom(ex.body, before + take, most);
    ex.body.append(data, take);
    if (const std::optional<QByteArray>& boundary = ex.head.Boundary()) {
      if (const auto end = MultipartBodyEnd(ex.body, *boundary, before)) {
        ex.body.truncate(*end);
        if (ex.body.size() > cap) {
          ex.Abort(fetch_failure::BodyOverCap(cap), FetchFailureKind::OverCap);
        } else {
          // Nothing after the close line belongs to the page, and a site that keeps the
          // connection open would otherwise hold the fetch until a time-out.
          ex.multipartClosed = true;
        }
        return 0;
      }
    }
    if (ex.body.size() > cap) {
      ex.Abort(fetch_failure::BodyOverCap(cap), FetchFailureKind::OverCap);
      return 0;
    }
    return length;
  } catch (...) {
    ex.Abort(fetch_failure::OutOfMemory(), FetchFailureKind::Local);
    return 0;
  }
}

int OnConnected(void* user, char*, char*, int, int) noexcept {
  auto& ex = *static_cast<Exchange*>(user);
  ex.connected = true;
  ex.lastActivity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// How long the connection has received nothing, as the kernel counts it; nullopt where that
// cannot be asked.
std::optional<milliseconds> QuietFor(curl_socket_t socket) {
#ifdef __linux__
  if (socket == CURL_SOCKET_BAD) return std::nullopt;
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return std::nullopt;
  return milliseconds(info.tcpi_last_data_recv);
#else
  Q_UNUSED(socket);
  return std::nullopt;
#endif
}

int OnSocketMade(void* user, curl_socket_t socket, curlsocktype purpose) noexcept {
  if (purpose == CURLSOCKTYPE_IPCXN) static_cast<Exchange*>(user)->socket = socket;
  return CURL_SOCKOPT_OK;
}

// libcurl calls this at least about once a second even on a silent line, which is how the
// idle limit is enforced; limits below a second therefore end within about a second.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  auto& ex = *static_cast<Exchange*>(user);
  if (!ex.connected) return 0;  // the connect time-out governs until then
  if (Clock::now() - ex.lastActivity < ex.limits.idleTimeout) return 0;
  // The callbacks only hear of whole header lines; a long line still arriving byte by byte is
  // data coming all the same, and the kernel knows when the last of it came.
  if (const std::optional<milliseconds> quiet = QuietFor(ex.socket);
      quiet && *quiet < ex.limits.idleTimeout) {
    return 0;
  }
  try {
    ex.Abort(fetch_failure::NoDataFor(ex.limits.idleTimeout), FetchFailureKind::TimedOut);
  } catch (...) {
  }
  return 1;
}

FetchedPage Failed(QString reason, FetchFailureKind kind, long status = 0) {
  FetchedPage page;
  page.httpStatus = status;
  page.failureReason = std::move(reason);
  page.failureKind = kind;
  return page;
}

// Only a site that limits its rate or is briefly down says when to come back; a Retry-After on
// any other reply (a redirect's, say) is not about the site's load. The reply's own Date is the
// clock a date is measured by when the site sends one.
std::optional<std::chrono::seconds> RetryAfterOf(const ReplyHead& head) {
  if ((head.Status() != 429 && head.Status() != 503) || head.RetryAfter().isEmpty()) {
    return std::nullopt;
  }
  const std::optional<QDateTime> date = ParseHttpDate(head.Date());
  return RetryAfterDelay(head.RetryAfter(), date ? *date : QDateTime::currentDateTimeUtc());
}

FetchedPage TransferFailed(CURLcode code, CURL* handle, const Exchange& ex, const char* errorText,
                           bool viaProxy, long status) {
  fetch_failure::TransferEnd end;
  end.code = code;
  curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &end.osErrno);
  end.errorText = QByteArrayView(errorText, qstrlen(errorText));
  end.codeText = curl_easy_strerror(code);
  end.connected = ex.connected;
  end.inHead = !ex.head.IsDone();
  end.viaProxy = viaProxy;
  return Failed(fetch_failure::TransferFailure(end, ex.limits),
                fetch_failure::TransferFailureKind(end), status);
}

FetchedPage Fetch(const LookupRequest& request, const FetchLimits& rawLimits) {
  if (!CurlReady()) return Failed(fetch_failure::ClientUnavailable(), FetchFailureKind::Local);
  const FetchLimits limits = Normalised(rawLimits);

  // The header list must outlive the handle's use of it, so it is made first and freed last.
  HeaderList headers;
  for (const QByteArray& line : RequestHeaderLines(request)) {
    curl_slist* head = curl_slist_append(headers.get(), line.constData());
    if (head == nullptr) return Failed(fetch_failure::OutOfMemory(), FetchFailureKind::Local);
    if (!headers) headers.reset(head);  // later appends return the same head
  }
  const bool post = request.method == "POST";
  if (post) {
    // No "Expect: 100-continue": the site would have to answer twice.
    curl_slist* head = curl_slist_append(headers.get(), "Expect:");
    if (head == nullptr) return Failed(fetch_failure::OutOfMemory(), FetchFailureKind::Local);
    if (!headers) headers.reset(head);
  }
  EasyHandle easy(curl_easy_init());
  if (!easy) return Failed(fetch_failure::ClientUnavailable(), FetchFailureKind::Local);
  CURL* const handle = easy.get();

  Exchange ex(limits);
  char errorText[CURL_ERROR_SIZE] = {};
  const bool https = request.connectUrl.startsWith("https://");

  CURLcode setup = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (setup == CURLE_OK) setup = curl_easy_setopt(handle, option, value);
  };
  set(CURLOPT_ERRORBUFFER, errorText);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_URL, request.connectUrl.constData());
  set(CURLOPT_REQUEST_TARGET, request.target.constData());
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_HTTP09_ALLOWED, 0L);
  set(CURLOPT_PROTOCOLS_STR, https ? "http,https" : "http");
  set(CURLOPT_REDIR_PROTOCOLS_STR, https ? "http,https" : "http");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
  // Direct unless a proxy was asked for; the environment's proxy variables never count.
  set(CURLOPT_PROXY, request.proxy.constData());
  set(CURLOPT_NOPROXY, request.proxy.isEmpty() ? "*" : "");
  // The proxy's own reply to a tunnel request is no head of the site's: read as one, a refused
  // tunnel would pass for the site's reply, and an accepted one would end the head early.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_FRESH_CONNECT, 1L);
  set(CURLOPT_FORBID_REUSE, 1L);
  // The body is taken as it came: no content coding is undone, chunks are.
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_HTTP_TRANSFER_DECODING, 1L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_CONNECTTIMEOUT_MS, ToCurlMs(limits.connectTimeout));
  set(CURLOPT_TIMEOUT_MS, ToCurlMs(limits.overallDeadline));
  set(CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(&OnHeaderLine));
  set(CURLOPT_HEADERDATA, static_cast<void*>(&ex));
  set(CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(&OnBodyBytes));
  set(CURLOPT_WRITEDATA, static_cast<void*>(&ex));
  set(CURLOPT_PREREQFUNCTION, static_cast<curl_prereq_callback>(&OnConnected));
  set(CURLOPT_PREREQDATA, static_cast<void*>(&ex));
  set(CURLOPT_SOCKOPTFUNCTION, static_cast<curl_sockopt_callback>(&OnSocketMade));
  set(CURLOPT_SOCKOPTDATA, static_cast<void*>(&ex));
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, static_cast<curl_xferinfo_callback>(&OnProgress));
  set(CURLOPT_XFERINFODATA, static_cast<void*>(&ex));
  if (post) {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    set(CURLOPT_POSTFIELDS, request.body.constData());
  }
  if (request.cookies && request.cookies->Share()) {
    set(CURLOPT_SHARE, request.cookies->Share());
    set(CURLOPT_COOKIEFILE, "");  // the engine on, with nothing read from a file
  }
  if (setup != CURLE_OK) {
    return Failed(fetch_failure::ClientUnavailable(curl_easy_strerror(setup)),
                  FetchFailureKind::Local);
  }

  const CURLcode result = curl_easy_perform(handle);

  // The code as read here, not libcurl's: the two read a status line differently at the edges.
  const long status = ex.head.Status();

  if (ex.abortReason) {
    FetchedPage page = Failed(*ex.abortReason, ex.abortKind, status);
    if (ex.head.IsDone()) page.retryAfter = RetryAfterOf(ex.head);
    return page;
  }
  if (status >= 200 && !Is2xx(status)) {
    FetchedPage page =
        Failed(fetch_failure::HttpStatus(status), FetchFailureKind::HttpStatus, status);
    page.retryAfter = RetryAfterOf(ex.head);
    return page;
  }

  // libcurl ends a transfer well when the site closes inside the head, after a whole line of
  // it (CURLE_OK, or CURLE_PARTIAL_FILE after a Content-Length, or CURLE_GOT_NOTHING after a
  // 100's head): a head that never reached its empty line gives no page. Nothing at all is
  // libcurl's own case.
  const bool endedWell =
      result == CURLE_OK || result == CURLE_PARTIAL_FILE || result == CURLE_GOT_NOTHING;
  const bool nothingCame = result == CURLE_GOT_NOTHING && status == 0;
  if (endedWell && !nothingCame && ex.head.End() == ReplyHead::Step::Fail) {
    return Failed(ex.head.FailureReason(), ex.head.FailureKind(), status);
  }

  // A site that closes before its Content-Length has come still gave a page: what came. A
  // chunked reply cut off before its last chunk did not.
  const bool complete = result == CURLE_OK || (result == CURLE_WRITE_ERROR && ex.multipartClosed) ||
                        (result == CURLE_PARTIAL_FILE && ex.head.IsDone() && !ex.head.Chunked());
  if (!complete) {
    return TransferFailed(result, handle, ex, errorText, !request.proxy.isEmpty(), status);
  }
  if (!Is2xx(status))
    return Failed(fetch_failure::MalformedReply(), FetchFailureKind::Malformed, status);

  FetchedPage page;
  page.ok = true;
  page.httpStatus = status;
  // A 204 is the empty page whatever follows its head: when libcurl cannot read the status
  // line ("HTTP/x1.1 204") it does not know the code and takes the rest as a body.
  if (status != 204) page.body = std::move(ex.body);
  page.contentType = ex.head.ContentType();
  return page;
}

}  // namespace

bool NoReplyCame(const FetchedPage& page) {
  return !page.ok && page.httpStatus == 0 && IsNoReply(page.failureKind);
}

FetchedPage FetchPage(const LookupRequest& request, const FetchLimits& limits) {
  try {
    return Fetch(request, limits);
  } catch (const std::bad_alloc&) {
    return Failed(fetch_failure::OutOfMemory(), FetchFailureKind::Local);
  } catch (...) {
    return Failed(u"internal error"_s, FetchFailureKind::Local);
  }
}

}  // namespace corvand
