#include "page_fetch.h"

#include "ascii.h"
#include "multipart_end.h"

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

// curl_global_init is not safe to race with itself or with a first curl_easy_init elsewhere;
// a function-local static runs it exactly once, whichever worker gets here first.
bool CurlReady() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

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

bool Is2xx(long status) {
  return status >= 200 && status <= 299;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The code is the whole number right after the status line's first blank; 0 when there is none.
long StatusCode(QByteArrayView statusLine) {
  const qsizetype blank = statusLine.indexOf(' ');
  if (blank < 0) return 0;
  long code = 0;
  int digits = 0;
  for (qsizetype i = blank + 1; i < statusLine.size() && digits < 6; ++i, ++digits) {
    const char c = statusLine[i];
    if (c < '0' || c > '9') break;
    code = code * 10 + (c - '0');
  }
  return digits == 0 ? 0 : code;
}

bool NamesChunked(QByteArrayView transferEncoding) {
  return ascii::ToLower(transferEncoding).contains("chunked");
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
  QByteArray body;
  QByteArray contentType;  // of the reply being read; the final one's when the fetch ends
  long status = 0;         // of the last status line read
  bool expectStatusLine = true;
  bool headersDone = false;  // the final reply's header block has ended
  bool chunked = false;
  bool hasContentLength = false;
  bool continuesContentType = false;  // the last header line was Content-Type (for folding)
  std::optional<QByteArray> boundary;
  bool multipartClosed = false;
  qint64 droppedBytes = 0;
  bool connected = false;
  curl_socket_t socket = CURL_SOCKET_BAD;  // the connection's, once libcurl has made it
  Clock::time_point lastActivity;
  std::optional<QString> abortReason;  // why a callback stopped the transfer, if it did

  void StartReply(long code) {
    status = code;
    contentType.clear();
    headersDone = false;
    chunked = false;
    hasContentLength = false;
    continuesContentType = false;
    boundary.reset();
  }
};

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) noexcept {
  auto& ex = *static_cast<Exchange*>(user);
  const size_t length = size * count;
  try {
    ex.lastActivity = Clock::now();
    QByteArrayView line(data, static_cast<qsizetype>(length));
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r')) line.chop(1);

    if (ex.expectStatusLine) {
      ex.expectStatusLine = false;
      ex.StartReply(StatusCode(line));
      // libcurl reads a code after more than one blank too; no number right after the first
      // blank is no readable code.
      if (ex.status == 0) {
        ex.abortReason = u"malformed reply"_s;
        return 0;
      }
      // libcurl would skip every 1xx; only 100 may be skipped, any other interim reply ends
      // the fetch.
      if (ex.status > 100 && ex.status <= 199) {
        ex.abortReason = u"interim reply "_s + QString::number(ex.status);
        return 0;
      }
      return length;
    }

    if (line.isEmpty()) {
      if (ex.status == 100) {
        ex.expectStatusLine = true;
        return length;
      }
      ex.headersDone = true;
      // Only a reply that frames its body no other way ends at the multipart close line.
      if (!ex.chunked && !ex.hasContentLength && Is2xx(ex.status)) {
        ex.boundary = MultipartBoundary(ex.contentType);
      }
      return length;
    }

    if (IsBlank(line.front())) {
      if (ex.continuesContentType) ex.contentType += ' ' + ascii::Trimmed(line).toByteArray();
      return length;
    }

    ex.continuesContentType = false;
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) return length;
    const QByteArray name = ascii::ToLower(ascii::Trimmed(line.first(colon)));
    const QByteArrayView value = ascii::Trimmed(line.sliced(colon + 1));
    if (name == "content-type") {
      ex.contentType = value.toByteArray();
      ex.continuesContentType = true;
    } else if (name == "transfer-encoding") {
      ex.chunked = ex.chunked || NamesChunked(value);
    } else if (name == "content-length") {
      ex.hasContentLength = true;
    }
    return length;
  } catch (...) {
    ex.abortReason = u"out of memory"_s;
    return 0;
  }
}

size_t OnBodyBytes(char* data, size_t size, size_t count, void* user) noexcept {
  auto& ex = *static_cast<Exchange*>(user);
  const size_t length = size * count;
  try {
    ex.lastActivity = Clock::now();
    const qint64 cap = ex.limits.maxBodyBytes;

    // A failing reply's body is read and dropped, so the site sees its reply taken in full;
    // the cap still bounds how long that goes on.
    if (!Is2xx(ex.status)) {
      ex.droppedBytes += static_cast<qint64>(length);
      return ex.droppedBytes > cap ? 0 : length;
    }

    const qsizetype before = ex.body.size();
    ex.body.append(data, static_cast<qsizetype>(length));
    if (ex.boundary) {
      if (const auto end = MultipartBodyEnd(ex.body, *ex.boundary, before)) {
        ex.body.truncate(*end);
        if (ex.body.size() > cap) {
          ex.abortReason = u"reply over "_s + SizeText(cap);
        } else {
          // Nothing after the close line belongs to the page, and a site that keeps the
          // connection open would otherwise hold the fetch until a time-out.
          ex.multipartClosed = true;
        }
        return 0;
      }
    }
    if (ex.body.size() > cap) {
      ex.abortReason = u"reply over "_s + SizeText(cap);
      return 0;
    }
    return length;
  } catch (...) {
    ex.abortReason = u"out of memory"_s;
    return 0;
  }
}

int OnConnected(void* user, char*, char*, int, int) noexcept {
  auto& ex = *static_cast<Exchange*>(user);
  ex.connected = true;
  ex.lastActivity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// libcurl calls this at least about once a second even on a silent line, which is how the
// idle limit is enforced; limits below a second therefore end within about a second.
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
    ex.abortReason = u"timed out: no data for "_s + DurationText(ex.limits.idleTimeout);
  } catch (...) {
  }
  return 1;
}

bool ConnectionWasReset(CURL* handle, const char* errorText) {
  long osErrno = 0;
  curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osErrno);
  if (osErrno == ECONNRESET || osErrno == EPIPE) return true;
  return QByteArrayView(errorText, qstrlen(errorText)).contains("reset by peer");
}

QString FailureText(CURLcode code, CURL* handle, const Exchange& ex, const char* errorText) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return u"could not resolve host"_s;
    case CURLE_COULDNT_CONNECT: {
      long osErrno = 0;
      curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osErrno);
      if (osErrno == ECONNREFUSED) return u"connection refused"_s;
      if (osErrno == ENETUNREACH || osErrno == EHOSTUNREACH) return u"host unreachable"_s;
      return u"could not connect"_s;
    }
    case CURLE_OPERATION_TIMEDOUT:
      if (!ex.connected && ex.limits.connectTimeout < ex.limits.overallDeadline) {
        return u"timed out connecting after "_s + DurationText(ex.limits.connectTimeout);
      }
      return u"timed out after "_s + DurationText(ex.limits.overallDeadline);
    case CURLE_GOT_NOTHING:
      return u"connection closed without a reply"_s;
    case CURLE_PARTIAL_FILE:
      return u"reply cut short"_s;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: {
      if (ConnectionWasReset(handle, errorText)) return u"connection reset"_s;
      long osErrno = 0;
      curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osErrno);
      // Without a system error, libcurl refused what it read (a broken chunk, say).
      if (osErrno == 0 && code == CURLE_RECV_ERROR) return u"malformed reply"_s;
      return code == CURLE_RECV_ERROR ? u"receive failed"_s : u"send failed"_s;
    }
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_CONTENT_ENCODING:
      return u"malformed reply"_s;
    case CURLE_OUT_OF_MEMORY:
      return u"out of memory"_s;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      return u"secure connection failed: "_s + QString::fromUtf8(errorText);
    default:
      break;
  }
  if (errorText[0] != '\0') return QString::fromUtf8(errorText);
  return QString::fromUtf8(curl_easy_strerror(code));
}

FetchedPage Failed(QString reason, long status = 0) {
  FetchedPage page;
  page.httpStatus = status;
  page.failureReason = std::move(reason);
  return page;
}

FetchedPage Fetch(const LookupRequest& request, const FetchLimits& rawLimits) {
  if (!CurlReady()) return Failed(u"HTTP client unavailable"_s);
  const FetchLimits limits = Normalised(rawLimits);

  // The header list must outlive the handle's use of it, so it is made first and freed last.
  HeaderList headers;
  for (const QByteArray& line : RequestHeaderLines(request)) {
    curl_slist* head = curl_slist_append(headers.get(), line.constData());
    if (head == nullptr) return Failed(u"out of memory"_s);
    if (!headers) headers.reset(head);  // later appends return the same head
  }
  EasyHandle easy(curl_easy_init());
  if (!easy) return Failed(u"HTTP client unavailable"_s);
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
  if (setup != CURLE_OK) {
    return Failed(u"HTTP client unavailable: "_s + QString::fromUtf8(curl_easy_strerror(setup)));
  }

  const CURLcode result = curl_easy_perform(handle);

  // The code as read here, not libcurl's: the two read a status line differently at the edges.
  const long status = ex.status;

  if (ex.abortReason) return Failed(*ex.abortReason, status);
  if (status >= 200 && !Is2xx(status)) return Failed(u"HTTP "_s + QString::number(status), status);

  // A site that closes before its Content-Length has come still gave a page: what came. A
  // chunked reply cut off before its last chunk did not.
  const bool complete = result == CURLE_OK || (result == CURLE_WRITE_ERROR && ex.multipartClosed) ||
                        (result == CURLE_PARTIAL_FILE && ex.headersDone && !ex.chunked);
  if (!complete) return Failed(FailureText(result, handle, ex, errorText), status);
  if (!Is2xx(status)) return Failed(u"malformed reply"_s, status);

  FetchedPage page;
  page.ok = true;
  page.httpStatus = status;
  // A 204 is the empty page whatever follows its head: when libcurl cannot read the status
  // line ("HTTP/x1.1 204") it does not know the code and takes the rest as a body.
  if (status != 204) page.body = std::move(ex.body);
  page.contentType = std::move(ex.contentType);
  return page;
}

}  // namespace

FetchedPage FetchPage(const LookupRequest& request, const FetchLimits& limits) {
  try {
    return Fetch(request, limits);
  } catch (const std::bad_alloc&) {
    return Failed(u"out of memory"_s);
  } catch (...) {
    return Failed(u"internal error"_s);
  }
}

}  // namespace corvand
