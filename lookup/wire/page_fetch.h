// One HTTP exchange with the lookup site, carried by libcurl.
#pragma once

#include "wire/fetch_failure.h"
#include "wire/request.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

namespace corvand {

// No wait is unbounded: connecting, each silence on the line, and the whole fetch have their
// limits, and so has the body, so a site that streams forever cannot exhaust memory. A zero or
// negative time is taken as one millisecond, never as "no limit".
struct FetchLimits {
  std::chrono::milliseconds connectTimeout{10'000};  // name lookup and TCP connect
  // Silence after connecting: no complete header line and no body bytes for this long. It is
  // checked about once a second, so a shorter limit ends the fetch within about a second.
  std::chrono::milliseconds idleTimeout{30'000};
  std::chrono::milliseconds overallDeadline{120'000};  // the whole fetch, to the millisecond
  // A longer body fails the fetch. A lookup page is tens of KB; 4 MiB leaves it a hundredfold
  // margin and bounds what a lookup holds: the body, and its text at two bytes a character
  // while it is read, about 12 MiB, so even 64 workers stay well under 1 GB.
  qint64 maxBodyBytes = qint64{4} * 1024 * 1024;
};

struct FetchedPage {
  bool ok = false;         // a 2xx reply whose body was read (204: empty body)
  long httpStatus = 0;     // the code of the last status line read, 0 when none was read
  QByteArray body;         // empty unless ok
  QByteArray contentType;  // the final reply's Content-Type value, trimmed; empty when absent
  QString failureReason;   // when !ok: a reason a user can act on ("connection refused", ...)
  FetchFailureKind failureKind = FetchFailureKind::None;  // when !ok: what came of it
  // A 429 or 503 reply's Retry-After, as a wait from when the reply came; nullopt when the
  // reply had none or one that could not be read.
  std::optional<std::chrono::seconds> retryAfter;

  // What the site's kind read in a 2xx body, once read where the reply came in (the fetch
  // policy's sessions do): nullopt before. A reply the kind read as the site's words for "too
  // many requests", or as one that does not fit the site's description, is no page: !ok.
  struct Answer {
    enum class Kind { NoDetails, NotFiled, Filed };
    Kind kind = Kind::NoDetails;
    QString value;  // Filed: one blank, then the number
  };
  std::optional<Answer> answer;
};

// The site was not reached, or it closed, reset or went silent before a status line: no reply
// of any kind came from it. Not for a failed proxy, which says nothing of the site.
bool NoReplyCame(const FetchedPage& page);

// Opens a fresh IPv4 connection, through request.proxy when one is set and else direct, sends
// exactly RequestBytes(request) (and a Cookie line when the request keeps cookies), reads the reply
// and closes the connection. Never throws.
//
// A 100 reply is skipped; any other 1xx fails ("interim reply 102"), and so does every final
// code outside 2xx ("HTTP 404"), whose body is read and dropped (up to the body cap) before the
// connection closes. Redirects are not followed and no credentials are sent; cookies only when the
// request keeps them (request.cookies), by libcurl's cookie engine. A POST sends the request's
// body. The head's rules are ReplyHead's; a head that never reached its empty line fails ("reply
// cut short"), and so does a header line longer than libcurl takes ("reply header too long"). The
// body ends with the last chunk when chunked (a chunked reply cut off fails), else after
// Content-Length bytes or what came before the site closed, else, for a multipart/* type with
// a boundary, after the line that closes the boundary (see MultipartBodyEnd; the transfer is
// stopped there even if the site keeps the connection open), else when the site closes.
// Content-Encoding is not undone.
FetchedPage FetchPage(const LookupRequest& request, const FetchLimits& limits);

}  // namespace corvand
