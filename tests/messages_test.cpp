/*
 * Checks the texts the run code builds for the user: progress and results captions with their
 * counts, errors that quote user or system text, the wording for a too-long Retry-After, the rule
 * for adding a full stop, and the line count that must match the pane's. Each test walks a table
 * of named rows under SCOPED_TRACE, so a failure names its row. The last test ties CountLines on
 * raw text to CountLinesFromBlocks on a block count, deriving that count from the same text the
 * way a text document splits it.
 */
#include "run/messages.h"

#include <gtest/gtest.h>

#include <QString>

#include "qt_printers.h"
#include "text/line_count.h"

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

TEST(Messages, CarryTheirNumbersAndTexts) {
  // Counts appear as plain digits with no grouping, even at seven digits.
  EXPECT_EQ(ProgressStatusText(0), u"已经查询完0个网址"_s);
  EXPECT_EQ(ProgressStatusText(1234567), u"已经查询完1234567个网址"_s);
  EXPECT_EQ(ResultsCaptionText(25), u"得到25个有排名网址"_s);
  EXPECT_EQ(NotAnIntegerMessage(u"1x"_s), u"'1x' is not a valid integer value"_s);
  // The user's text is not a format string.
  EXPECT_EQ(NotAnIntegerMessage(u"%1 %s"_s), u"'%1 %s' is not a valid integer value"_s);
  EXPECT_EQ(ThreadCreationErrorMessage(u"Resource temporarily unavailable"_s),
            u"Thread creation error: Resource temporarily unavailable"_s);
}

// A Retry-After is read up to a year; from there on the count says nothing the site asked.
TEST(Messages, AWaitTooLongSaysWhatTheSiteAsked) {
  using std::chrono::seconds;
  const struct {
    const char* name;
    seconds asked;
    seconds longest;
    QString expected;
  } rows[] = {
      {"a little longer", seconds(301), seconds(300),
       u"the site asked to wait 301 s, longer than the longest wait of 300 s"_s},
      {"a second short of a year", seconds(31'535'999), seconds(86'400),
       u"the site asked to wait 31535999 s, longer than the longest wait of 86400 s"_s},
      {"a year", seconds(31'536'000), seconds(300),
       u"the site asked to wait more than a year (the longest wait is 300 s)"_s},
      {"beyond a year", seconds(1) + std::chrono::years(3), seconds(0),
       u"the site asked to wait more than a year (the longest wait is 0 s)"_s},
  };
  // 31'536'000 s is 365 days of 86'400 s. One second below it both numbers are quoted; from it on
  // the wording switches to "more than a year" and shows only the longest wait. The last row adds
  // three chrono years, well past that line.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(WaitTooLongReason(row.asked, row.longest), row.expected);
  }
}

TEST(WithFullStop, AddsOneUnlessTheLastCodeIsAtMostAFullStop) {
  const struct {
    const char* name;
    QString message;
    QString expected;
  } rows[] = {
      {"Empty", u""_s, u""_s},
      {"Letter", u"Cannot open"_s, u"Cannot open."_s},
      {"FullStop", u"Done."_s, u"Done."_s},
      {"Hyphen", u"a-"_s, u"a-"_s},
      {"Exclamation", u"a!"_s, u"a!"_s},
      {"Blank", u"a "_s, u"a "_s},
      {"LineBreak", u"a\n"_s, u"a\n"_s},
      {"SlashIsAbove", u"a/"_s, u"a/."_s},
      {"Digit", u"a1"_s, u"a1."_s},
      {"Chinese", u"查询"_s, u"查询."_s},
      {"ChineseFullStop", u"查询。"_s, u"查询。."_s},
  };
  // The rule compares the last code unit with '.': '-' (just below it), '!', blank and line break
  // are at or below, so nothing is added; '/' (just above), digits and the Chinese characters, its
  // own full stop included, get a '.'. Empty stays empty.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(WithFullStop(row.message), row.expected);
  }
}

// The text count and the document count must agree, or the progress bar and the results
// caption disagree with the list counter.
TEST(CountLines, LastEmptyLineDoesNotCount) {
  const struct {
    const char* name;
    QString text;
    int lines;
  } rows[] = {
      {"Empty", u""_s, 0},         {"OneLine", u"a"_s, 1},
      {"FinalBreak", u"a\n"_s, 1}, {"TwoFinalBreaks", u"a\n\n"_s, 2},
      {"OnlyBreak", u"\n"_s, 1},   {"EmptyLinesInside", u"a\n\nb"_s, 3},
      {"Blank", u" "_s, 1},        {"LeadingBreak", u"\na"_s, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CountLines(row.text), row.lines);
    // A text has one block more than it has breaks, as in a text document: "a\n\n" has 2 breaks,
    // so 3 blocks with the last empty, which must give 2 lines.
    const int blocks = static_cast<int>(row.text.count(u'\n')) + 1;
    // The empty text still counts as one block, and it is empty, so "" gives 1 block and 0 lines.
    const bool lastBlockEmpty = row.text.isEmpty() || row.text.endsWith(u'\n');
    EXPECT_EQ(CountLinesFromBlocks(blocks, lastBlockEmpty), row.lines);
  }
}

}  // namespace
}  // namespace corvand
