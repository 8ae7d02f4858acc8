#include "wire/reply_head.h"

#include "text/ascii.h"
#include "wire/fetch_failure.h"
#include "wire/multipart_end.h"

#include <QList>
#include <algorithm>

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
  retryAfter_.clear();
  date_.clear();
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
  } else if (name == "retry-after") {
    retryAfter_ = value.toByteArray();
  } else if (name == "date") {
    date_ = value.toByteArray();
  }
  return Step::GoOn;
}

namespace {

// "Jan" to "Dec", in any case; 0 for anything else.
int MonthNumber(QByteArrayView name) {
  static constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
  const QByteArray lower = ascii::ToLower(name);
  for (int i = 0; i < 12; ++i) {
    if (lower == kMonths[i]) return i + 1;
  }
  return 0;
}

bool AllDigits(QByteArrayView text) {
  if (text.isEmpty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int Number(QByteArrayView digits) {
  int value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

// "08:49:37"
std::optional<QTime> TimeOfDay(QByteArrayView text) {
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
  const QByteArrayView parts[] = {text.sliced(0, 2), text.sliced(3, 2), text.sliced(6, 2)};
  for (const QByteArrayView part : parts) {
    if (!AllDigits(part)) return std::nullopt;
  }
  const QTime time(Number(parts[0]), Number(parts[1]), Number(parts[2]));
  if (!time.isValid()) return std::nullopt;
  return time;
}

// The words of a date, split at blanks and commas.
QList<QByteArrayView> Words(QByteArrayView text) {
  QList<QByteArrayView> words;
  qsizetype start = -1;
  for (qsizetype i = 0; i <= text.size(); ++i) {
    const bool separator = i == text.size() || text[i] == ' ' || text[i] == ',';
    if (!separator && start < 0) start = i;
    if (separator && start >= 0) {
      words.append(text.sliced(start, i - start));
      start = -1;
    }
  }
  return words;
}

}  // namespace

std::optional<QDateTime> ParseHttpDate(QByteArrayView text) {
  QList<QByteArrayView> words = Words(text);
  QByteArrayView day;
  QByteArrayView month;
  QByteArrayView year;
  QByteArrayView time;
  if (words.size() == 5 && MonthNumber(words[1]) != 0) {
    // "Sun Nov  6 08:49:37 1994": no zone, the time before the year.
    month = words[1];
    day = words[2];
    time = words[3];
    year = words[4];
  } else if (words.size() == 4) {
    // "Sunday, 06-Nov-94 08:49:37 GMT": day, month and year joined by '-'.
    const QByteArrayView joined = words[1];
    if (joined.size() != 9 || joined[2] != '-' || joined[6] != '-') return std::nullopt;
    day = joined.sliced(0, 2);
    month = joined.sliced(3, 3);
    year = joined.sliced(7, 2);
    time = words[2];
    if (ascii::ToLower(words[3]) != "gmt") return std::nullopt;
  } else if (words.size() == 6) {
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    day = words[1];
    month = words[2];
    year = words[3];
    time = words[4];
    if (ascii::ToLower(words[5]) != "gmt") return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!AllDigits(day) || day.size() > 2 || !AllDigits(year) ||
      (year.size() != 2 && year.size() != 4)) {
    return std::nullopt;
  }
  int fullYear = Number(year);
  if (year.size() == 2) fullYear += fullYear < 70 ? 2000 : 1900;
  const int monthNumber = MonthNumber(month);
  const std::optional<QTime> clock = TimeOfDay(time);
  if (monthNumber == 0 || !clock) return std::nullopt;
  const QDate date(fullYear, monthNumber, Number(day));
  if (!date.isValid()) return std::nullopt;
  return QDateTime(date, *clock, Qt::UTC);
}

std::optional<std::chrono::seconds> RetryAfterDelay(QByteArrayView value, const QDateTime& now) {
  const QByteArrayView trimmed = ascii::Trimmed(value);
  if (AllDigits(trimmed)) {
    // Read digit by digit with a ceiling, so a long run of digits cannot overflow.
    qint64 seconds = 0;
    for (const char c : trimmed) {
      seconds = std::min<qint64>(seconds * 10 + (c - '0'), kLongestRetryAfter.count());
    }
    return std::chrono::seconds(seconds);
  }
  const std::optional<QDateTime> until = ParseHttpDate(trimmed);
  if (!until) return std::nullopt;
  const qint64 seconds = now.secsTo(*until);
  return std::chrono::seconds(std::clamp<qint64>(seconds, 0, kLongestRetryAfter.count()));
}

ReplyHead::Step ReplyHead::End() {
  if (done_) return Step::Done;
  return Fail(fetch_failure::CutShort(), FetchFailureKind::CutShort);
}

}  // namespace corvand
