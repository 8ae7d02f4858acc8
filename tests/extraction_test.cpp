#include "text/extraction.h"

#include <gtest/gtest.h>

#include <QString>
#include <optional>

#include "qt_printers.h"

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

// The page pieces the lookup site is built from.
const QString kHeading = u"<b>详细信息</b></td>"_s;
QString FilingLink(const QString& anchorText) {
  return u"<a href=\"http://icp.example/record/12.html\" target=\"_blank\">"_s + anchorText +
         u"</a>"_s;
}
const QString kOtherLink = u"<a href=\"/help\">帮助</a>"_s;

struct Case {
  const char* name;
  QString page;
  std::optional<QString> expected;
};

std::string CaseName(const testing::TestParamInfo<Case>& row) {
  return row.param.name;
}

class ExtractionTest : public testing::TestWithParam<Case> {};

TEST_P(ExtractionTest, GivesTheExpectedOutcome) {
  const Case& row = GetParam();
  const std::optional<QString> actual = ExtractFilingNumber(row.page);
  EXPECT_EQ(actual, row.expected);
}

// No match: the page has no details heading as written, character for character.
INSTANTIATE_TEST_SUITE_P(
    NoHeading, ExtractionTest,
    testing::Values(Case{"EmptyPage", u""_s, std::nullopt},
                    Case{"LinkWithoutHeading", u"<td>"_s + FilingLink(u"京ICP备1号"_s),
                         std::nullopt},
                    Case{"HeadingInCapitals",
                         u"<B>详细信息</B></TD>"_s + FilingLink(u"京ICP备1号"_s), std::nullopt},
                    Case{"HeadingWithBlank",
                         u"<b>详细信息</b> </td>"_s + FilingLink(u"京ICP备1号"_s), std::nullopt},
                    Case{"HeadingCutShort", u"<b>详细信息</b></td"_s, std::nullopt}),
    CaseName);

// The worked example and the shapes of the anchor text.
INSTANTIATE_TEST_SUITE_P(
    Found, ExtractionTest,
    testing::Values(
        Case{"Typical",
             u"<tr><td>"_s + kHeading + u"<td>"_s + FilingLink(u"某ICP备12345678号-1"_s) +
                 u"</td></tr>"_s,
             u" 某ICP备12345678号-1"_s},
        Case{"EmptyAnchorIsOneBlank", kHeading + FilingLink(u""_s), u" "_s},
        Case{"CloseTagEndsThePage", kHeading + FilingLink(u"X"_s), u" X"_s},
        Case{"QuotesGo", kHeading + FilingLink(u"A\"B\"\""_s), u" AB"_s},
        Case{"HtmlAndTargetGoWherever", kHeading + FilingLink(u".htmlA.html target=_blank>B"_s),
             u" A B"_s},
        Case{"MarkupInAnchorKept", kHeading + FilingLink(u"&nbsp;A<br>\r\n\tB "_s),
             u" &nbsp;A<br>\r\n\tB "_s},
        // The quote pass joins ".ht" and "ml"; the next pass sees the join.
        Case{"QuotedHtmlVanishes", kHeading + FilingLink(u".ht\"ml"_s), u" "_s},
        // A pass does not rescan its own join.
        Case{"HtmlJoinSurvivesItsPass", kHeading + FilingLink(u".h.htmltml"_s), u" .html"_s},
        Case{"TargetJoinSurvivesItsPass", kHeading + FilingLink(u"target=_btarget=_blank>lank>"_s),
             u" target=_blank>"_s},
        // Pass 1 forms the target text that pass 3 removes.
        Case{"QuotedTargetRemovedLater", kHeading + FilingLink(u"A target=\"_blank\">B"_s),
             u" A B"_s},
        Case{"FirstOpenToFirstClose",
             kHeading + u"<a href=\"1.html\" target=\"_blank\">X"_s +
                 u"<a href=\"2.html\" target=\"_blank\">Y</a>"_s,
             u" X<a href=2 Y"_s},
        Case{"LinkBehindSecondHeading", kHeading + u"<p>"_s + kHeading + FilingLink(u"N"_s),
             u" N"_s},
        Case{"LinkBeforeHeadingIgnored", FilingLink(u"old"_s) + kHeading + FilingLink(u"new"_s),
             u" new"_s},
        // A close tag in capitals is no close marker, so the piece runs to the next one.
        Case{"CapitalCloseTagSkipped",
             kHeading + u"<a href=\"1.html\" target=\"_blank\">N</A><i>x</a>"_s, u" N</A><i>x"_s}),
    CaseName);

// The details heading is there, but no filing link can be cut: the domain is not filed.
INSTANTIATE_TEST_SUITE_P(
    NotFiled, ExtractionTest,
    testing::Values(
        Case{"HeadingOnly", u"<table>"_s + kHeading + u"<td>无</td></table>"_s, u""_s},
        Case{"OpenWithoutClose",
             kHeading + u"<a href=\"1.html\" target=\"_blank\">京ICP备1号</A>"_s, u""_s},
        Case{"OtherLinkClosesFirst", kHeading + kOtherLink + FilingLink(u"京ICP备1号"_s), u""_s},
        // The first heading begins the tail: a close tag between the two headings counts.
        Case{"CloseBetweenTwoHeadings",
             kHeading + kOtherLink + kHeading + FilingLink(u"京ICP备1号"_s), u""_s},
        // Only a close tag behind the heading: there is no filing link to read.
        Case{"CloseWithoutOpen", kHeading + kOtherLink, u""_s},
        Case{"SingleQuotedTarget",
             kHeading + u"<a href=\"1.html\" target='_blank'>京ICP备1号</a>"_s, u""_s},
        Case{"TargetInCapitals",
             kHeading + u"<a href=\"1.html\" target=\"_BLANK\">京ICP备1号</a>"_s, u""_s},
        Case{"HtmAddress", kHeading + u"<a href=\"1.htm\" target=\"_blank\">京ICP备1号</a>"_s,
             u""_s},
        Case{"LinkOnlyBeforeHeading", FilingLink(u"京ICP备1号"_s) + kHeading, u""_s}),
    CaseName);

// A page the size of a big reply whose anchor text is mostly double quotes: the passes must
// stay linear, so this finishes at once instead of taking minutes.
TEST(ExtractionScale, MillionQuotesInTenMegabytes) {
  constexpr qsizetype kQuotes = 1'000'000;
  QString anchor;
  anchor.reserve(2 * kQuotes + 16);
  for (qsizetype i = 0; i < kQuotes; ++i) anchor.append(u"\"x"_s);
  anchor.append(u".ht\"ml"_s);
  QString page = kHeading + FilingLink(anchor);
  page.append(QString(10 * 1024 * 1024 - page.size(), u'-'));

  const std::optional<QString> value = ExtractFilingNumber(page);

  ASSERT_TRUE(value.has_value());
  ASSERT_EQ(value->size(), 1 + kQuotes);
  EXPECT_EQ(value->front(), u' ');
  EXPECT_EQ(value->count(u'x'), kQuotes);
}

TEST(ExtractionScale, TenMegabytesOfNearMisses) {
  // Every character begins a partial heading, the worst case for a naive search.
  QString page;
  const QString nearMiss = u"<b>详细信息</b></td"_s;
  while (page.size() < 10 * 1024 * 1024) page.append(nearMiss);
  EXPECT_EQ(ExtractFilingNumber(page), std::nullopt);
  page.append(u">"_s + FilingLink(u"N"_s));
  EXPECT_EQ(ExtractFilingNumber(page), u" N"_s);
}

}  // namespace
}  // namespace corvand
