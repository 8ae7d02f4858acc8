// The result line of each outcome, and what a hostile site's anchor text can do to it.
#include "qt_printers.h"
#include "run/lookup_outcome.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

LookupOutcome Outcome(LookupOutcome::Status status, QString value = {}) {
  LookupOutcome outcome;
  outcome.status = status;
  outcome.domain = u" a.example "_s;  // taken as the list holds it, blanks and all
  outcome.value = std::move(value);
  return outcome;
}

TEST(ResultLineTest, OneLinePerOutcomeThatHasOne) {
  using S = LookupOutcome::Status;
  struct Row {
    const char* name;
    LookupOutcome outcome;
    std::optional<QString> line;
  } rows[] = {
      {"filed", Outcome(S::Filed, u" 京ICP备123号-1"_s), u" a.example   京ICP备123号-1"_s},
      {"filed with an empty anchor", Outcome(S::Filed, u" "_s), u" a.example   "_s},
      {"not filed", Outcome(S::NotFiled), u" a.example   未备案"_s},
      {"no details", Outcome(S::NoDetails), std::nullopt},
      {"failed", Outcome(S::Failed), std::nullopt},
      {"skipped", Outcome(S::Skipped), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ResultLine(row.outcome), row.line);
  }
}

// An anchor text is the site's to choose: a line break in it must not add a made-up result
// line, and an escape must not reach a terminal. Everything else stays as the site wrote it.
TEST(ResultLineTest, ControlCharactersInTheValueBecomeBlanks) {
  struct Row {
    const char* name;
    QString value;
    QString shown;
  } rows[] = {
      {"line feed", u" 某ICP备\n12号"_s, u" 某ICP备 12号"_s},
      {"carriage return and line feed", u" 1\r\nfake.example  2"_s, u" 1  fake.example  2"_s},
      {"escape sequence", u" \x1b[2J1"_s, u"  [2J1"_s},
      {"bell, backspace, delete", u" 1\a2\b3\x7f"_s, u" 1 2 3 "_s},
      {"C1 controls", u" 1\u00852\u009b3"_s, u" 1 2 3"_s},
      {"line and paragraph separators", u" 1\u20282\u20293"_s, u" 1 2 3"_s},
      {"NUL", QString(u" 1"_s).append(QChar(0)).append(u'2'), u" 1 2"_s},
      {"tab stays", u" 1\t2"_s, u" 1\t2"_s},
      {"tags, entities and blanks stay", u" <i>1</i>&amp;  2"_s, u" <i>1</i>&amp;  2"_s},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<QString> line =
        ResultLine(Outcome(LookupOutcome::Status::Filed, row.value));
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, u" a.example "_s + u' ' + row.shown);
  }
}

}  // namespace
}  // namespace corvand
