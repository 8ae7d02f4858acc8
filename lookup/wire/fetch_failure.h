// The words for every way a fetch fails: what a user reads as a lookup's reason. Pure.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <chrono>

namespace corvand {

struct FetchLimits;

// What a failed fetch came to, in kinds a run acts on: whether trying again may pass, whether
// the site gave any reply at all, and whom to blame (the site, the proxy, this machine).
enum class FetchFailureKind {
  None,          // the fetch did not fail
  NameNotFound,  // the site's host name did not resolve
  Refused,       // the site refused the connection
  Unreachable,   // no route to the site, or the connection could not be made
  TimedOut,      // a time-out ran out: connecting, waiting for data, or the whole fetch
  Reset,         // the connection was reset
  NoReply,       // the site closed the connection without a reply
  CutShort,      // the reply ended before its head or its body had
  HttpStatus,    // a final code outside 2xx, or an interim code other than 100
  OverCap,       // the body passed the cap
  Malformed,     // a reply that cannot be read, a header line too long
  Proxy,         // the proxy could not be reached, or would not relay
  Tls,           // the secure connection could not be made
  Local,         // this machine: no HTTP client, no memory
};

// The kinds of a fetch that ended before any reply came from the site: it was not reached,
// or it closed, reset or went silent before a status line. Not a failed proxy's, which says
// nothing of the site.
bool IsNoReply(FetchFailureKind kind);

namespace fetch_failure {

// "2 s" for whole seconds, else "250 ms".
QString DurationText(std::chrono::milliseconds span);
// "4 MiB", "16 KiB" or "17 bytes": the largest unit that divides the size.
QString SizeText(qint64 bytes);

QString MalformedReply();
QString InterimReply(long code);  // a 1xx other than 100
QString HttpStatus(long code);    // a final code outside 2xx
QString CutShort();               // the reply ended before its head or its body had
QString BodyOverCap(qint64 cap);
QString HeaderTooLong();  // one header line longer than the HTTP client takes
QString NoDataFor(std::chrono::milliseconds idle);
QString OutOfMemory();
QString ClientUnavailable();
QString ClientUnavailable(QByteArrayView why);

// How libcurl ended a transfer that it did not end well, as it told it.
struct TransferEnd {
  int code = 0;              // the CURLcode
  long osErrno = 0;          // CURLINFO_OS_ERRNO
  QByteArrayView errorText;  // CURLOPT_ERRORBUFFER's text; may be empty
  QByteArrayView codeText;   // curl_easy_strerror of the code
  bool connected = false;    // the connection had been made
  bool inHead = false;       // the final reply's head had not ended
  bool viaProxy = false;     // the fetch went through a proxy
};

// The words; a proxy's failure begins with "proxy: ".
QString TransferFailure(const TransferEnd& end, const FetchLimits& limits);
FetchFailureKind TransferFailureKind(const TransferEnd& end);

// The kind that the words above were made for, for a reason that comes without its kind (why a
// run went on from a site, say). None for words made elsewhere: libcurl's own, the policy's.
FetchFailureKind KindOfWords(QStringView words);

}  // namespace fetch_failure
}  // namespace corvand
