// The rules for a reply's head, fed one line at a time as the HTTP client delivers them: the
// status line, header lines and the empty line of each reply, an interim 100 reply included.
// Pure: it knows nothing of sockets, so every rule can be shown with a table of lines.
#pragma once

#include "wire/fetch_failure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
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
  QString failureReason_;
  FetchFailureKind failureKind_ = FetchFailureKind::None;
};

}  // namespace corvand
