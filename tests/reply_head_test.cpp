// The reply-head rules, fed line by line as the HTTP client hands them over: which head gives
// a page, which one ends the exchange and why, and what the final head says about the body.
#include "wire/reply_head.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QList>
#include <optional>

namespace corvand {
namespace {

using Step = ReplyHead::Step;

// The head as the HTTP client delivers it: one call per line, each with its line end.
QList<QByteArray> Lines(QByteArrayView head) {
  // Splits the head at every '\n' and keeps each line's own ending, so "A\r\nB" becomes "A\r\n"
  // and then "B", and "" gives no lines at all.
  QList<QByteArray> lines;
  qsizetype start = 0;
  // Any byte other than '\n' stays inside the current line, so a bare '\r' never ends one and CRLF
  // and LF heads split the same way.
  for (qsizetype i = 0; i < head.size(); ++i) {
    if (head[i] == '\n') {
      // The slice length i + 1 - start takes in the '\n' itself, because Feed is handed each line
      // with its line end.
      lines.append(head.sliced(start, i + 1 - start).toByteArray());
      start = i + 1;
    }
  }
  // Text after the last '\n' is still handed over as one last line, like a head that stops without
  // a final line end.
  if (start < head.size()) lines.append(head.sliced(start).toByteArray());
  return lines;
}

// One expected outcome per row; the defaulted fields fit a reply with no type, no framing, no
// boundary and no failure, so most rows give only name, head, ended, step and status.
struct HeadCase {
  const char* name;
  QByteArray head;  // the lines fed, in order, until one fails
  bool ended;       // the reply ended after them
  Step step;        // the last answer
  // The code as read from the last status line fed, even when that line fails: 0 when no digits
  // came before the fault, 2 for "2OO", where only the digit before the letters was taken.
  long status;
  QByteArray contentType = {};
  bool chunked = false;
  bool contentLength = false;
  // Only set when a multipart type's boundary is what frames the body: rows with Content-Length,
  // chunked or a 500 status expect std::nullopt even though their type names a boundary.
  std::optional<QByteArray> boundary = std::nullopt;
  // Checked only on Fail rows; for every other row the test asks for an empty FailureReason
  // instead.
  const char* reason = "";  // when Fail
};

// Status codes are read as whole runs of digits with no range check up to nine digits (999, 2000,
// 200000000), while ten digits fail as malformed with status 0; a four-digit code starting with 1
// is final, not interim.
const HeadCase kHeadCases[] = {
    {"a plain 200", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", false, Step::Done, 200,
     "text/html"},
    {"the head not yet ended", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", false, Step::GoOn,
     200, "text/html"},
    {"LF line ends", "HTTP/1.1 200 OK\nContent-Type: text/html\n\n", false, Step::Done, 200,
     "text/html"},
    {"a 404 head ends like any other; the code decides later", "HTTP/1.1 404 Not Found\r\n\r\n",
     false, Step::Done, 404},
    {"a code above 599 is still read", "HTTP/1.1 999 Odd\r\n\r\n", false, Step::Done, 999},
    {"a code of four digits is read whole, no 200", "HTTP/1.1 2000 OK\r\n\r\n", false, Step::Done,
     2000},
    {"a code of four digits is no interim reply", "HTTP/1.1 1000 X\r\n\r\n", false, Step::Done,
     1000},
    {"a code of seven digits is read whole", "HTTP/1.1 2000000 OK\r\n\r\n", false, Step::Done,
     2000000},
    {"a code of nine digits is read whole", "HTTP/1.1 200000000\r\n\r\n", false, Step::Done,
     200000000},
    {"ten digits are no code",
     "HTTP/1.1 2000000000 OK\r\n\r\n",
     false,
     Step::Fail,
     0,
     {},
     false,
     false,
     std::nullopt,
     "malformed reply"},

    // Interim replies.
    {"100 is skipped, and only the final reply's type counts",
     "HTTP/1.1 100 Continue\r\n"
     "Content-Type: text/plain\r\n"
     "Transfer-Encoding: chunked\r\n"
     "\r\n"
     "HTTP/1.1 200 OK\r\n"
     "Content-Type: text/html; charset=GBK\r\n"
     "\r\n",
     false, Step::Done, 200, "text/html; charset=GBK"},
    {"a 100's type does not outlive it into a final head that names none",
     "HTTP/1.1 100 Continue\r\n"
     "Content-Type: text/html; charset=GBK\r\n"
     "\r\n"
     "HTTP/1.1 200 OK\r\n"
     "\r\n",
     false, Step::Done, 200},
    {"two 100s",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", false,
     Step::Done, 200},
    {"101 ends the exchange",
     "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n",
     false,
     Step::Fail,
     101,
     {},
     false,
     false,
     std::nullopt,
     "interim reply 101"},
    {"102 ends the exchange",
     "HTTP/1.1 102 Processing\r\n\r\n",
     false,
     Step::Fail,
     102,
     {},
     false,
     false,
     std::nullopt,
     "interim reply 102"},
    {"199 ends the exchange",
     "HTTP/1.1 199 Whatever\r\n\r\n",
     false,
     Step::Fail,
     199,
     {},
     false,
     false,
     std::nullopt,
     "interim reply 199"},

    // Status lines without a readable code.
    {"garbage",
     "garbage\r\n\r\n",
     false,
     Step::Fail,
     0,
     {},
     false,
     false,
     std::nullopt,
     "malformed reply"},
    {"no code",
     "HTTP/1.1 OK\r\n\r\n",
     false,
     Step::Fail,
     0,
     {},
     false,
     false,
     std::nullopt,
     "malformed reply"},
    {"letter O for zero",
     "HTTP/1.1 2OO OK\r\n\r\n",
     false,
     Step::Fail,
     2,
     {},
     false,
     false,
     std::nullopt,
     "malformed reply"},
    {"two blanks before the code",
     "HTTP/1.1  200 OK\r\n\r\n",
     false,
     Step::Fail,
     0,
     {},
     false,
     false,
     std::nullopt,
     "malformed reply"},

    // Content-Type.
    {"name in any case, blanks around the value",
     "HTTP/1.1 200 OK\r\ncontent-TYPE :   text/html; charset=GBK  \r\n\r\n", false, Step::Done, 200,
     "text/html; charset=GBK"},
    {"folded onto the next line",
     "HTTP/1.1 200 OK\r\nContent-Type: text/html;\r\n charset=GBK\r\n\r\n", false, Step::Done, 200,
     "text/html; charset=GBK"},
    {"folded with a tab, twice",
     "HTTP/1.1 200 OK\r\nContent-Type: text/html;\r\n\tcharset=GBK;\r\n  q=1\r\n\r\n", false,
     Step::Done, 200, "text/html; charset=GBK; q=1"},
    {"a folded line of another header is not the type's",
     "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nX-Note: a\r\n b\r\n\r\n", false, Step::Done,
     200, "text/html"},
    {"the last Content-Type wins",
     "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Type: text/html\r\n\r\n", false,
     Step::Done, 200, "text/html"},
    {"a line without a colon is ignored", "HTTP/1.1 200 OK\r\nnonsense\r\n\r\n", false, Step::Done,
     200},

    // Framing.
    {"chunked",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
     false,
     Step::Done,
     200,
     {},
     true},
    {"Chunked, capitalised",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n",
     false,
     Step::Done,
     200,
     {},
     true},
    {"chunked last in a list",
     "HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: gzip, CHUNKED\r\n\r\n",
     false,
     Step::Done,
     200,
     {},
     true},
    {"identity is not chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\n\r\n", false,
     Step::Done, 200},
    {"Content-Length",
     "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n",
     false,
     Step::Done,
     200,
     {},
     false,
     true},

    // The multipart decision.
    {"multipart without other framing ends at its boundary",
     "HTTP/1.1 200 OK\r\nContent-Type: multipart/mixed; boundary=\"XyZ\"\r\n\r\n", false,
     Step::Done, 200, "multipart/mixed; boundary=\"XyZ\"", false, false, "XyZ"},
    {"multipart with a folded boundary",
     "HTTP/1.1 200 OK\r\nContent-Type: multipart/mixed;\r\n boundary=b1\r\n\r\n", false, Step::Done,
     200, "multipart/mixed; boundary=b1", false, false, "b1"},
    {"multipart with Content-Length is framed by the length",
     "HTTP/1.1 200 OK\r\nContent-Type: multipart/mixed; boundary=b\r\nContent-Length: 13\r\n\r\n",
     false, Step::Done, 200, "multipart/mixed; boundary=b", false, true},
    {"multipart and chunked is framed by the chunks",
     "HTTP/1.1 200 OK\r\nContent-Type: multipart/mixed; boundary=b\r\n"
     "Transfer-Encoding: chunked\r\n\r\n",
     false, Step::Done, 200, "multipart/mixed; boundary=b", true},
    {"a failing multipart reply is read to its end",
     "HTTP/1.1 500 Oops\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n", false, Step::Done,
     500, "multipart/mixed; boundary=b"},

    // A chunked body's trailer changes nothing of the head.
    {"trailer lines after the head",
     "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n"
     "Content-Type: text/plain\r\nX-Trailer: done\r\n\r\n",
     true, Step::Done, 200, "text/html", true},

    // The reply ended.
    {"after its head", "HTTP/1.1 200 OK\r\n\r\n", true, Step::Done, 200},
    {"before any line", "", true, Step::Fail, 0, {}, false, false, std::nullopt, "reply cut short"},
    {"after the status line",
     "HTTP/1.1 200 OK\r\n",
     true,
     Step::Fail,
     200,
     {},
     false,
     false,
     std::nullopt,
     "reply cut short"},
    {"after a Content-Length, before the empty line",
     "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n",
     true,
     Step::Fail,
     200,
     {},
     false,
     true,
     std::nullopt,
     "reply cut short"},
    {"after a 100's head, before the final reply",
     "HTTP/1.1 100 Continue\r\n\r\n",
     true,
     Step::Fail,
     100,
     {},
     false,
     false,
     std::nullopt,
     "reply cut short"},
    {"inside a failing reply's head",
     "HTTP/1.1 404 Not Found\r\n",
     true,
     Step::Fail,
     404,
     {},
     false,
     false,
     std::nullopt,
     "reply cut short"},
};

// Plays each row as the client would: feed lines until one fails, then signal the end of the reply
// only if the row says it ended, and check every accessor of the head.
TEST(ReplyHeadTest, Heads) {
  for (const HeadCase& row : kHeadCases) {
    SCOPED_TRACE(row.name);
    // A fresh head per row, so no status, type or framing can carry over from one case to the
    // next.
    ReplyHead head;
    // Starts at GoOn so a row with no lines at all still reaches End and expects "reply cut
    // short".
    Step step = Step::GoOn;
    for (const QByteArray& line : Lines(row.head)) {
      step = head.Feed(line);
      // Stops at the first Fail, so lines after a rejected status line, such as a 101's Upgrade
      // header, are never fed.
      if (step == Step::Fail) break;
    }
    // End is not called on a head that already failed; for a head that was Done, even with trailer
    // lines fed after it, End still answers Done in the trailer row.
    if (row.ended && step != Step::Fail) step = head.End();

    EXPECT_EQ(step, row.step);
    // IsDone is true only for Done, so a head still at GoOn and one that failed both report not
    // done.
    EXPECT_EQ(head.IsDone(), row.step == Step::Done);
    EXPECT_EQ(head.Status(), row.status);
    EXPECT_EQ(head.ContentType(), row.contentType);
    EXPECT_EQ(head.Chunked(), row.chunked);
    EXPECT_EQ(head.HasContentLength(), row.contentLength);
    EXPECT_EQ(head.Boundary(), row.boundary);
    if (row.step == Step::Fail) {
      // Compared as std::string so that the row's plain C string can be matched and printed by
      // gtest.
      EXPECT_EQ(head.FailureReason().toStdString(), row.reason);
    } else {
      EXPECT_TRUE(head.FailureReason().isEmpty());
    }
  }
}

// Only the final reply's Retry-After and Date count: an interim 100 may carry its own.
TEST(ReplyHeadTest, RetryAfterAndDateAreTheFinalReplys) {
  // A 100 carrying Retry-After: 999 comes before a 429 whose own value must be the one kept.
  ReplyHead head;
  for (const QByteArray& line : Lines("HTTP/1.1 100 Continue\r\n"
                                      "Retry-After: 999\r\n"
                                      "\r\n"
                                      "HTTP/1.1 429 Too Many Requests\r\n"
                                      "retry-after:   120  \r\n"
                                      "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                                      "\r\n")) {
    // The steps returned are not checked here; only the values the final head keeps matter.
    head.Feed(line);
  }
  // The header name matched in lower case, and the blanks around 120 stripped, while the interim
  // 999 is gone.
  EXPECT_EQ(head.RetryAfter(), QByteArray("120"));
  EXPECT_EQ(head.Date(), QByteArray("Sun, 06 Nov 1994 08:49:37 GMT"));

  // A second head whose final 503 names no Retry-After shows that the 100's value of 5 does not
  // outlive it.
  ReplyHead none;
  for (const QByteArray& line : Lines("HTTP/1.1 100 Continue\r\nRetry-After: 5\r\n\r\n"
                                      "HTTP/1.1 503 Busy\r\n\r\n")) {
    none.Feed(line);
  }
  EXPECT_TRUE(none.RetryAfter().isEmpty());
}

// RetryAfterDelay turns a value into a wait measured against the given time, taken from the
// reply's own Date; it answers std::nullopt for anything it cannot read.
TEST(ReplyHeadTest, RetryAfterIsSecondsOrAnHttpDate) {
  // The reply's own clock, as its Date says.
  const QDateTime now(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
  // Each row pairs a raw header value with the expected wait in seconds, or std::nullopt when the
  // value must be rejected.
  const struct {
    const char* name;
    QByteArray value;
    std::optional<qint64> seconds;
  } cases[] = {
      {"whole seconds", "120", 120},
      {"no wait", "0", 0},
      {"blanks around", " 7 ", 7},
      {"a leading zero", "0042", 42},
      {"more digits than any count holds are a year", "99999999999999999999999999",
       365LL * 24 * 3600},
      {"a sign", "+5", std::nullopt},
      {"a negative number", "-5", std::nullopt},
      {"a fraction", "1.5", std::nullopt},
      {"empty", "", std::nullopt},
      {"words", "soon", std::nullopt},
      {"the preferred date, two minutes on", "Sun, 06 Nov 1994 08:51:37 GMT", 120},
      {"the obsolete date", "Sunday, 06-Nov-94 08:50:37 GMT", 60},
      {"the C library's date, one space-padded day", "Sun Nov  6 08:49:47 1994", 10},
      {"a date already past is no wait", "Sun, 06 Nov 1994 08:00:00 GMT", 0},
      {"the next day", "Mon, 07 Nov 1994 08:49:37 GMT", 24 * 3600},
      {"month and zone in any case", "Sun, 06 NOV 1994 08:49:38 gmt", 1},
      {"a zone other than GMT", "Sun, 06 Nov 1994 08:51:37 +0800", std::nullopt},
      {"no zone in the preferred form", "Sun, 06 Nov 1994 08:51:37", std::nullopt},
      {"no such day", "Sun, 31 Nov 1994 08:51:37 GMT", std::nullopt},
      {"no such hour", "Sun, 06 Nov 1994 25:51:37 GMT", std::nullopt},
      {"no such month", "Sun, 06 Nox 1994 08:51:37 GMT", std::nullopt},
      {"a three-digit year", "Sun, 06 Nov 994 08:51:37 GMT", std::nullopt},
      {"a time without seconds", "Sun, 06 Nov 1994 08:51 GMT", std::nullopt},
  };
  // Worked example: "Sun, 06 Nov 1994 08:51:37 GMT" less now at 08:49:37 is 120 s; a date before
  // now gives 0, and a digit run too long for any count gives 365 * 24 * 3600 = 31536000 s.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const std::optional<std::chrono::seconds> delay = RetryAfterDelay(row.value, now);
    // Presence is asserted first, so the row's seconds are only dereferenced when both sides hold
    // a value.
    ASSERT_EQ(delay.has_value(), row.seconds.has_value());
    if (delay) {
      EXPECT_EQ(delay->count(), *row.seconds);
    }
  }
}

// ParseHttpDate reads the obsolete form's two-digit year as 70–99 meaning 1970–1999 and 00–69
// meaning 2000–2069, as the four rows at the edges of each range show.
TEST(ReplyHeadTest, TwoDigitYearsAreThe1970sToThe2060s) {
  const struct {
    QByteArray date;
    int year;
  } cases[] = {
      {"Thursday, 01-Jan-70 00:00:00 GMT", 1970},
      {"Friday, 31-Dec-99 23:59:59 GMT", 1999},
      {"Saturday, 01-Jan-00 00:00:00 GMT", 2000},
      {"Tuesday, 31-Dec-69 12:00:00 GMT", 2069},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.date.toStdString());
    const std::optional<QDateTime> date = ParseHttpDate(row.date);
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(date->date().year(), row.year);
    // Every parsed date comes back in UTC, so it can be compared with a UTC now without any zone
    // shift.
    EXPECT_EQ(date->timeSpec(), Qt::UTC);
  }
}

}  // namespace
}  // namespace corvand
