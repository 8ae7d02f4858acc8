/*
 * Carries a notice out through libcurl, blocking until the exchange ends. PostNotice sends one
 * HTTP POST and keeps at most about 64 KiB of the reply; SendMail hands a finished mail to an SMTP
 * server. Each call makes its own easy handle and sets the shared time-outs and error buffer
 * through CommonOptions. CurlWords turns a failure into short words. The unique_ptr aliases free
 * the handle and the header or recipient list on every return path.
 */
#include "notify/notice_transport.h"

#include <curl/curl.h>

#include <memory>

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Curl = std::unique_ptr<CURL, CurlDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

// A reply larger than this is not a robot's answer; the rest is dropped.
constexpr qsizetype kMostReplyBytes = 64 * 1024;

// Write callback for the POST reply: it appends only while the kept body is below kMostReplyBytes,
// then just counts. It always returns the full size, because a smaller return makes libcurl end
// the transfer with an error.
size_t KeepReply(char* data, size_t size, size_t count, void* target) {
  auto* body = static_cast<QByteArray*>(target);
  const size_t bytes = size * count;
  if (body->size() < kMostReplyBytes) {
    body->append(data, static_cast<qsizetype>(std::min<size_t>(bytes, kMostReplyBytes)));
  }
  return bytes;
}

// Read state for the mail upload: the mail bytes and how far GiveMail has copied them. The mail
// must outlive curl_easy_perform.
struct Upload {
  const QByteArray* bytes;
  qsizetype at = 0;
};

// Copies the next slice that fits libcurl's buffer and advances at; returning 0 tells libcurl the
// upload is complete. Example: a 5000-byte mail with 4096 bytes of room goes out as 4096, then
// 904, then 0.
size_t GiveMail(char* buffer, size_t size, size_t count, void* source) {
  auto* upload = static_cast<Upload*>(source);
  const qsizetype room = static_cast<qsizetype>(size * count);
  const qsizetype left = upload->bytes->size() - upload->at;
  const qsizetype bytes = std::min(room, left);
  std::memcpy(buffer, upload->bytes->constData() + upload->at, static_cast<size_t>(bytes));
  upload->at += bytes;
  return static_cast<size_t>(bytes);
}

// A few common codes get fixed wording; any other code uses the error buffer's text when there is
// some, else libcurl's generic text for the code.
QString CurlWords(CURLcode code, const char* detail) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return u"connection refused"_s;
    case CURLE_OPERATION_TIMEDOUT:
      return u"timed out"_s;
    case CURLE_COULDNT_RESOLVE_HOST:
      return u"the host name is not known"_s;
    case CURLE_USE_SSL_FAILED:
      return u"the server offers no STARTTLS (StartTls=off allows a plain connection)"_s;
    case CURLE_LOGIN_DENIED:
      return u"the server refused the user or the password"_s;
    default:
      break;
  }
  // The detail names hosts and the server's words, never the credentials libcurl was handed.
  const QString words =
      detail && *detail ? QString::fromUtf8(detail) : QString::fromUtf8(curl_easy_strerror(code));
  return words.trimmed();
}

// NOSIGNAL keeps libcurl from using signals for its time-outs, so the call can run on any thread.
// Connecting gets the whole timeout but at most 30 s: 45 s gives a 30 s connect limit, 10 s gives
// 10 s.
void CommonOptions(CURL* curl, std::chrono::milliseconds timeout, char* errors) {
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min<long long>(timeout.count(), 30'000)));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
}

}  // namespace

TransportReply PostNotice(const HttpNotice& request, std::chrono::milliseconds timeout) {
  TransportReply reply;
  Curl curl(curl_easy_init());
  if (!curl) {
    reply.failure = u"libcurl could not start"_s;
    return reply;
  }
  char errors[CURL_ERROR_SIZE] = {};
  CommonOptions(curl.get(), timeout, errors);
  List headers;
  // curl_slist_append returns the list head, which headers takes back after each append.
  for (const auto& [name, value] : request.headers) {
    headers.reset(curl_slist_append(headers.release(), (name + ": " + value).constData()));
  }
  // No "Expect: 100-continue" pause before a large body.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));
  curl_easy_setopt(curl.get(), CURLOPT_URL, request.url.constData());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
  // The explicit size means a NUL byte inside the body does not end it.
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, request.body.constData());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                   static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, KeepReply);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
  const CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    reply.failure = CurlWords(code, errors);
    return reply;
  }
  // Any HTTP status counts as completed here; SendOnce judges the status and body.
  reply.completed = true;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.httpStatus);
  return reply;
}

QString SendMail(const MailEnvelope& envelope, const QByteArray& mail,
                 std::chrono::milliseconds timeout) {
  Curl curl(curl_easy_init());
  if (!curl) return u"libcurl could not start"_s;
  char errors[CURL_ERROR_SIZE] = {};
  CommonOptions(curl.get(), timeout, errors);
  curl_easy_setopt(curl.get(), CURLOPT_URL, envelope.server.constData());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  if (envelope.server.startsWith("smtp://")) {
    curl_easy_setopt(curl.get(), CURLOPT_USE_SSL,
                     envelope.requireTls ? CURLUSESSL_ALL : CURLUSESSL_NONE);
  }
  // An empty user sends no login at all.
  if (!envelope.user.isEmpty()) {
    curl_easy_setopt(curl.get(), CURLOPT_USERNAME, envelope.user.constData());
    curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, envelope.password.constData());
  }
  const QByteArray from = '<' + envelope.from.toUtf8() + '>';
  curl_easy_setopt(curl.get(), CURLOPT_MAIL_FROM, from.constData());
  List recipients;
  for (const QString& to : envelope.to) {
    recipients.reset(
        curl_slist_append(recipients.release(), ('<' + to.toUtf8() + '>').constData()));
  }
  curl_easy_setopt(curl.get(), CURLOPT_MAIL_RCPT, recipients.get());
  Upload upload{&mail};
  curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, GiveMail);
  curl_easy_setopt(curl.get(), CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
  const CURLcode code = curl_easy_perform(curl.get());
  if (code == CURLE_OK) return {};
  // The last reply code is added when it is an error not already in the words: a 550 refusal ends
  // with "(the server said 550)".
  QString why = CurlWords(code, errors);
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400 && !why.contains(QString::number(status))) {
    why += u" (the server said "_s + QString::number(status) + u')';
  }
  return why;
}

}  // namespace corvand
