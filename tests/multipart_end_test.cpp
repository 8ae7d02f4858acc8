// Where an unframed multipart body ends.
#include "wire/multipart_end.h"

#include <gtest/gtest.h>

#include <optional>

namespace corvand {
namespace {

// The rows show the rules: type and parameter names match in any case, a quoted value is unescaped
// and may hold ';' and blanks, a boundary= inside another parameter's quotes is skipped, and
// blanks around '=' and the value are trimmed. A type other than multipart, a missing subtype, and
// a missing or empty boundary all give nullopt.
TEST(MultipartEndTest, Boundary) {
  struct Row {
    const char* name;
    const char* contentType;
    std::optional<QByteArray> boundary;
  };
  const Row rows[] = {
      {"token", "multipart/mixed; boundary=abc", "abc"},
      {"names in any case", "Multipart/Related; BOUNDARY=abc", "abc"},
      {"quoted, holding ; and a blank", "multipart/mixed; boundary=\"a b;c\"", "a b;c"},
      {"quoted with an escaped quote", "multipart/mixed; boundary=\"a\\\"b\"", "a\"b"},
      {"after a quoted parameter holding boundary=",
       "multipart/mixed; note=\"x;boundary=no\"; boundary=yes", "yes"},
      {"blanks around =", "multipart/mixed ; boundary = abc ", "abc"},
      {"not multipart", "text/html; boundary=abc", std::nullopt},
      {"no subtype", "multipart/; boundary=abc", std::nullopt},
      {"no boundary", "multipart/mixed; charset=utf-8", std::nullopt},
      {"no parameters", "multipart/mixed", std::nullopt},
      {"empty boundary", "multipart/mixed; boundary=\"\"", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(MultipartBoundary(row.contentType), row.boundary);
  }
}

struct EndCase {
  const char* name;
  QByteArray body;
  std::optional<qsizetype> end;
};

// The end is the offset just past the close delimiter's line: "--b--\r\nepilogue" gives 7, the
// length of "--b--\r\n"; with nothing after it yet it is the body length, a lone final CR included
// ("x\r\n--b--\r" gives 9). A delimiter inside a line, one running on into text, or an opening
// "--b" alone gives nullopt.
const EndCase kEndCases[] = {
    {"close line first", "--b--\r\nepilogue", 7},
    {"after CR LF", "--b\r\n\r\nx\r\n--b--\r\nafter", 17},
    {"after a bare LF, LF line end", "x\n--b--\nafter", 8},
    {"blanks before the line end", "x\r\n--b--  \t\r\nz", 13},
    {"nothing after it yet", "x\r\n--b--", 8},
    {"blanks and nothing after them yet", "x\r\n--b-- ", 9},
    {"lone CR as the last byte", "x\r\n--b--\r", 9},
    {"inside a line", "x--b--\r\n", std::nullopt},
    {"runs on into other text", "x\r\n--b--more\r\n", std::nullopt},
    {"found after one that runs on", "\r\n--b--x\r\n--b--\r\n", 17},
    {"an opening delimiter only", "--b\r\ncontent\r\n", std::nullopt},
    {"a longer boundary sharing the prefix", "--b2--\r\n", std::nullopt},
    {"empty body", "", std::nullopt},
};

TEST(MultipartEndTest, BodyEnd) {
  for (const EndCase& row : kEndCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(MultipartBodyEnd(row.body, "b"), row.end);
  }
}

// A caller appends pieces as they come and searches only from where the last piece began; the
// answer must not depend on where the pieces were cut.
TEST(MultipartEndTest, PiecewiseSearchFindsWhatAWholeSearchFinds) {
  for (const EndCase& row : kEndCases) {
    SCOPED_TRACE(row.name);
    const auto whole = MultipartBodyEnd(row.body, "b");
    // Every cut from 0 through the full size is tried, so the last piece may begin anywhere, also
    // at the start or past the end.
    for (qsizetype cut = 0; cut <= row.body.size(); ++cut) {
      SCOPED_TRACE(cut);
      // head is what had arrived before the last piece began.
      const QByteArrayView head = QByteArrayView(row.body).first(cut);
      // Where the earlier piece already ended the body, no later search happens.
      if (MultipartBodyEnd(head, "b").has_value()) continue;
      // The third argument starts the search at the cut; it must still find what the whole search
      // from the start finds.
      EXPECT_EQ(MultipartBodyEnd(row.body, "b", cut), whole);
    }
  }
}

}  // namespace
}  // namespace corvand
