// The rules for a reply's head, fed one line at a time as the HTTP client delivers them: the
// status line, header lines and the empty line of each reply, an interim 100 reply included.
// Pure: it knows nothing of sockets, so every rule can be shown with a table of lines.
#pragma once

#include "wire/fetch_failure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

namespace corvand {

class ReplyHead {
 public:
  enum class Step {
    GoOn,  // more head lines are wanted
    Done,  // the final reply's head has ended; its body (if any) follows
    Fail,  // the exchange must end; FailureReason() says why
  };

  // One line of the head, with or without its line end. Lines after the final head (a chunked
  // body's trailer) change nothing.
  Step Feed(QByteArrayView line);

  // The reply ended here. Done once the final head had ended; otherwise the head never did,
  // which is a reply cut short.
  Step End();

  bool IsDone() const { return done_; }
  // The code of the last status line read, 0 before one.
  long Status() const { return status_; }
  // The final reply's Content-Type value, trimmed, folded lines joined by one blank; empty
  // when absent.
  const QByteArray& ContentType() const { return contentType_; }
  // "chunked" named in a Transfer-Encoding header, in any case.
  bool Chunked() const { return chunked_; }
  bool HasContentLength() const { return hasContentLength_; }
  // Set once the head is done, for a 2xx multipart/* reply with a boundary that frames its
  // body no other way: the body then ends with the line that closes this boundary.
  const std::optional<QByteArray>& Boundary() const { return boundary_; }
  // The final reply's Retry-After and Date values, trimmed; empty when absent.
  const QByteArray& RetryAfter() const { return retryAfter_; }
  const QByteArray& Date() const { return date_; }
  // Why the last Fail came; empty before one.
  const QString& FailureReason() const { return failureReason_; }
  FetchFailureKind FailureKind() const { return failureKind_; }

 private:
  Step StatusLine(QByteArrayView line);
  Step Fail(QString reason, FetchFailureKind kind);

  bool expectStatusLine_ = true;
  bool done_ = false;
  long status_ = 0;
  QByteArray contentType_;
  bool chunked_ = false;
  bool hasContentLength_ = false;
  bool continuesContentType_ = false;  // the last header line was Content-Type (for folding)
  std::optional<QByteArray> boundary_;
  QByteArray retryAfter_;
  QByteArray date_;
  QString failureReason_;
  FetchFailureKind failureKind_ = FetchFailureKind::None;
};

// An HTTP date in any of its three forms ("Sun, 06 Nov 1994 08:49:37 GMT", the obsolete
// "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994"), in UTC; nullopt for
// anything else. A two-digit year is taken as 1970 to 2069.
std::optional<QDateTime> ParseHttpDate(QByteArrayView text);

// The longest Retry-After taken as it is; a longer one is taken as this.
inline constexpr std::chrono::seconds kLongestRetryAfter{365LL * 24 * 3600};

// How long a Retry-After value asks to wait: whole seconds, or until an HTTP date. A date is
// measured from `now`, which should be the reply's own Date when it has one, so that the two
// clocks of the site agree; a date already past is no wait. nullopt for a value that is
// neither. Seconds beyond a year are taken as a year: no wait is meant to be that long, and
// the count must not overflow.
std::optional<std::chrono::seconds> RetryAfterDelay(QByteArrayView value, const QDateTime& now);

}  // namespace corvand
