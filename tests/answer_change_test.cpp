// What a new word on a domain means against its previous answer, and the lengths of time a
// user writes. Pure.
#include "history/answer.h"
#include "history/duration.h"

#include <gtest/gtest.h>

namespace corvand {
namespace {

using namespace Qt::Literals::StringLiterals;
using Action = ChangeStep::Action;

// Two filings with different numbers let a row tell a changed number from the same one. The
// not-filed and no-details answers carry no number.
const Answer kFiledA{AnswerStatus::Filed, u"京ICP备00000001号-1"_s};
const Answer kFiledB{AnswerStatus::Filed, u"京ICP备00000002号-1"_s};
const Answer kNotFiled{AnswerStatus::NotFiled, {}};
const Answer kNoDetails{AnswerStatus::NoDetails, {}};

TEST(JudgeChange, EachKindOfChangeAndTheConfirmingLookupAndWhatIsNoChange) {
  const std::optional<Answer> none;
  const struct {
    const char* name;
    std::optional<Answer> previous;
    std::optional<Answer> now;  // nullopt: the lookup failed
    // True when this lookup is the second one that an earlier Confirm asked for.
    bool confirming;
    Action action;
    ChangeKind kind;
  } cases[] = {
      {"never answered before: nothing to compare", none, kFiledA, false, Action::None,
       ChangeKind::None},
      {"never answered before and failed", none, none, false, Action::None, ChangeKind::None},
      {"the same filing", kFiledA, kFiledA, false, Action::None, ChangeKind::None},
      {"the same not-filed", kNotFiled, kNotFiled, false, Action::None, ChangeKind::None},
      {"another number", kFiledA, kFiledB, false, Action::Report, ChangeKind::NumberChanged},
      {"filed after not filed", kNotFiled, kFiledA, false, Action::Report, ChangeKind::NewlyFiled},
      {"not filed after filed: asks for a second lookup first", kFiledA, kNotFiled, false,
       Action::Confirm, ChangeKind::NoLongerFiled},
      {"the second lookup agrees: reported", kFiledA, kNotFiled, true, Action::Report,
       ChangeKind::NoLongerFiled},
      {"the second lookup finds the filing again: nothing changed", kFiledA, kFiledA, true,
       Action::None, ChangeKind::None},
      {"the second lookup finds another number", kFiledA, kFiledB, true, Action::Report,
       ChangeKind::NumberChanged},
      // A failure is no word on the filing: it stays a failure, and no change.
      {"the second lookup fails", kFiledA, none, true, Action::None, ChangeKind::None},
      {"filed before, failed now", kFiledA, none, false, Action::None, ChangeKind::None},
      {"not filed before, failed now", kNotFiled, none, false, Action::None, ChangeKind::None},
      // Nor is a page without details: neither side of a change, whichever way.
      {"no details after filed: no second lookup", kFiledA, kNoDetails, false, Action::None,
       ChangeKind::None},
      {"the second lookup has no details", kFiledA, kNoDetails, true, Action::None,
       ChangeKind::None},
      {"filed after no details", kNoDetails, kFiledA, false, Action::None, ChangeKind::None},
      {"not filed after no details", kNoDetails, kNotFiled, false, Action::None, ChangeKind::None},
      {"no details after not filed", kNotFiled, kNoDetails, false, Action::None, ChangeKind::None},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Pairs the new answer with whether it is the confirming lookup. For example, filed then
    // not-filed gives Confirm first, and the same pair with confirming set gives Report with
    // NoLongerFiled.
    const ChangeStep step = JudgeChange(row.previous, {row.now, row.confirming});
    EXPECT_EQ(step.action, row.action);
    // The kind is compared only when an action is taken; with Action::None the test does not pin
    // it down.
    if (row.action != Action::None) {
      EXPECT_EQ(step.kind, row.kind);
    }
  }
}

// Each of the three statuses must read back from its name. Names are case-sensitive, so "Filed" is
// refused. "failed" is not a status, since a failed lookup carries no answer.
TEST(AnswerStatusNames, AreTheRecordsWordsAndReadBack) {
  for (const AnswerStatus status :
       {AnswerStatus::Filed, AnswerStatus::NotFiled, AnswerStatus::NoDetails}) {
    EXPECT_EQ(AnswerStatusFromName(AnswerStatusName(status)), status);
  }
  EXPECT_EQ(AnswerStatusName(AnswerStatus::NotFiled), u"not-filed"_s);
  EXPECT_FALSE(AnswerStatusFromName(u"failed"_s).has_value());
  EXPECT_FALSE(AnswerStatusFromName(u"Filed"_s).has_value());
}

TEST(ParseDuration, ReadsANumberAndAUnit) {
  using std::chrono::seconds;
  // 3653 days is the longest length accepted. 87672h is the same length in hours (87672 / 24 =
  // 3653), and 3654d is refused as longer than ten years.
  const struct {
    const char* text;
    seconds value;
  } good[] = {
      {"90s", seconds(90)},           {"30m", seconds(1800)},
      {"12h", seconds(43200)},        {"7d", seconds(604800)},
      {"2w", seconds(1209600)},       {"0s", seconds(0)},
      {"007h", seconds(7 * 3600)},    {"3653d", std::chrono::days(3653)},
      {"87672h", seconds(315619200)},
  };
  for (const auto& row : good) {
    SCOPED_TRACE(row.text);
    const ParsedDuration parsed = ParseDuration(QString::fromLatin1(row.text));
    ASSERT_TRUE(parsed.value.has_value()) << parsed.error.toStdString();
    EXPECT_EQ(*parsed.value, row.value);
    // The text DurationOptionText writes must parse back to the same length: 7d is 604800 s, which
    // is written as "1w" and reads back as 604800 s. A leading zero, as in "007h", is not kept.
    EXPECT_EQ(ParseDuration(DurationOptionText(*parsed.value)).value, parsed.value);
  }
}

TEST(ParseDuration, RefusesWhatItCannotReadAndSaysWhy) {
  const struct {
    const char* text;
    const char* why;
  } bad[] = {
      {"", "empty"},
      {"12", "unit is missing"},
      {"h", "number is missing"},
      {"12x", "unit is unknown"},
      {"12H", "unit is unknown"},
      {"1.5h", "not a whole number"},
      {"-3d", "not a whole number"},
      {"+3d", "not a whole number"},
      {" 3d", "not a whole number"},
      {"3 d", "not a whole number"},
      {"1d12h", "not a whole number"},
      {"3654d", "longer than ten years"},
      {"99999999999999999999s", "longer than ten years"},
      {"600w", "longer than ten years"},
      {"３d", "not a whole number"},
  };
  // Each refusal gives its reason and also shows the "12h or 7d" example. Only ASCII digits count,
  // so a full-width digit, a sign, a blank or a second unit makes the number "not a whole number".
  for (const auto& row : bad) {
    SCOPED_TRACE(row.text);
    const ParsedDuration parsed = ParseDuration(QString::fromUtf8(row.text));
    EXPECT_FALSE(parsed.value.has_value());
    EXPECT_TRUE(parsed.error.contains(QString::fromLatin1(row.why))) << parsed.error.toStdString();
    EXPECT_TRUE(parsed.error.contains(u"12h or 7d"_s));
  }
}

// Picks the largest unit that divides the length exactly. 36 hours is not a whole number of days,
// so it stays "36h". 90 seconds is not a whole number of minutes, so it stays "90s". Zero is
// written in seconds.
TEST(DurationOptionText, TakesTheLargestUnitThatFits) {
  EXPECT_EQ(DurationOptionText(std::chrono::days(7)), u"1w"_s);
  EXPECT_EQ(DurationOptionText(std::chrono::hours(36)), u"36h"_s);
  EXPECT_EQ(DurationOptionText(std::chrono::seconds(90)), u"90s"_s);
  EXPECT_EQ(DurationOptionText(std::chrono::seconds(0)), u"0s"_s);
}

}  // namespace
}  // namespace corvand
