// The words for every way a fetch fails: what a user reads as a lookup's reason. Pure.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <chrono>

namespace corvand {

struct FetchLimits;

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
};

QString TransferFailure(const TransferEnd& end, const FetchLimits& limits);

}  // namespace fetch_failure
}  // namespace corvand
