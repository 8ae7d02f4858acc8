#include "wire/reply_head.h"

#include "text/ascii.h"
#include "wire/fetch_failure.h"
#include "wire/multipart_end.h"

namespace corvand {

namespace {

bool Is2xx(long status) {
  return status >= 200 && status <= 299;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// More digits than this are no code of any protocol, and would not fit a long everywhere.
constexpr int kMostCodeDigits = 9;

// The code is the whole number right after the status line's first blank, however many digits
// it has ("2000" is no 200); 0 when there is none, or more than kMostCodeDigits.
long StatusCode(QByteArrayView statusLine) {
  const qsizetype blank = statusLine.indexOf(' ');
  if (blank < 0) return 0;
  long code = 0;
  int digits = 0;
  for (qsizetype i = blank + 1; i < statusLine.size(); ++i, ++digits) {
    const char c = statusLine[i];
    if (c < '0' || c > '9') break;
    if (digits == kMostCodeDigits) return 0;
    code = code * 10 + (c - '0');
  }
  return digits == 0 ? 0 : code;
}

bool NamesChunked(QByteArrayView transferEncoding) {
  return ascii::ToLower(transferEncoding).contains("chunked");
}

}  // namespace

ReplyHead::Step ReplyHead::Fail(QString reason, FetchFailureKind kind) {
  failureReason_ = std::move(reason);
  failureKind_ = kind;
  return Step::Fail;
}

ReplyHead::Step ReplyHead::StatusLine(QByteArrayView line) {
  expectStatusLine_ = false;
  status_ = StatusCode(line);
  contentType_.clear();
  chunked_ = false;
  hasContentLength_ = false;
  continuesContentType_ = false;
  boundary_.reset();
  // libcurl reads a code after more than one blank too; no number right after the first
  // blank is no readable code, and neither is one below 100 ("2OO" reads as 2).
  if (status_ < 100) return Fail(fetch_failure::MalformedReply(), FetchFailureKind::Malformed);
  // libcurl would skip every 1xx; only 100 may be skipped, any other interim reply ends the
  // fetch.
  if (status_ > 100 && status_ <= 199)
    return Fail(fetch_failure::InterimReply(status_), FetchFailureKind::HttpStatus);
  return Step::GoOn;
}

ReplyHead::Step ReplyHead::Feed(QByteArrayView line) {
  // A chunked body's trailer comes the same way as header lines; it is read, never used.
  if (done_) return Step::Done;
  while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r')) line.chop(1);

  if (expectStatusLine_) return StatusLine(line);

  if (line.isEmpty()) {
    if (status_ == 100) {
      expectStatusLine_ = true;
      return Step::GoOn;
    }
    done_ = true;
    // Only a reply that frames its body no other way ends at the multipart close line.
    if (!chunked_ && !hasContentLength_ && Is2xx(status_)) {
      boundary_ = MultipartBoundary(contentType_);
    }
    return Step::Done;
  }

  if (IsBlank(line.front())) {
    if (continuesContentType_) contentType_ += ' ' + ascii::Trimmed(line).toByteArray();
    return Step::GoOn;
  }

  continuesContentType_ = false;
  const qsizetype colon = line.indexOf(':');
  if (colon < 0) return Step::GoOn;
  const QByteArray name = ascii::ToLower(ascii::Trimmed(line.first(colon)));
  const QByteArrayView value = ascii::Trimmed(line.sliced(colon + 1));
  if (name == "content-type") {
    contentType_ = value.toByteArray();
    continuesContentType_ = true;
  } else if (name == "transfer-encoding") {
    chunked_ = chunked_ || NamesChunked(value);
  } else if (name == "content-length") {
    hasContentLength_ = true;
  }
  return Step::GoOn;
}

ReplyHead::Step ReplyHead::End() {
  if (done_) return Step::Done;
  return Fail(fetch_failure::CutShort(), FetchFailureKind::CutShort);
}

}  // namespace corvand
