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

// A described site's markers: Chinese text and double quotes in them, a number between two
// tags rather than a link's anchor text, and a not-filed page of its own.
const PageMarkers kDescribed{u"<h3>备案信息</h3>"_s, u"<dd class=\"licence\">"_s, u"</dd>"_s,
                             u"该域名未备案"_s};
const QString kDetails = u"<h3>备案信息</h3><dl><dt>备案号</dt>"_s;
QString Licence(const QString& text) {
  return u"<dd class=\"licence\">"_s + text + u"</dd>"_s;
}

TEST(DescribedMarkersTest, CutTheTextBetweenTheLinkMarkersTrimmed) {
  const Case rows[] = {
      {"no details marker", u"<p>没有找到</p>"_s + Licence(u"N"_s), std::nullopt},
      {"details marker in another case of its tag", u"<H3>备案信息</H3>"_s + Licence(u"N"_s),
       std::nullopt},
      {"the number", kDetails + Licence(u"京ICP备00000001号-1"_s), u" 京ICP备00000001号-1"_s},
      {"blanks at its ends trimmed", kDetails + Licence(u"\n\t 京ICP备1号 \u3000\r\n"_s),
       u" 京ICP备1号"_s},
      {"blanks inside kept, no removals", kDetails + Licence(u"A \"B\".html target=_blank>"_s),
       u" A \"B\".html target=_blank>"_s},
      {"a number before the details marker ignored",
       Licence(u"old"_s) + kDetails + Licence(u"new"_s), u" new"_s},
      {"the first open marker to the first close marker",
       kDetails + u"<dd class=\"licence\">A<dd class=\"licence\">B</dd>"_s,
       u" A<dd class=\"licence\">B"_s},
      {"nothing but blanks between them", kDetails + Licence(u"  "_s), u""_s},
      {"no open marker", kDetails + u"<dd>京ICP备1号</dd>"_s, u""_s},
      {"no close marker", kDetails + u"<dd class=\"licence\">京ICP备1号</DD>"_s, u""_s},
      {"another close marker first", kDetails + u"<dd>x</dd>"_s + Licence(u"N"_s), u""_s},
      {"the not-filed text without the details", u"<p>该域名未备案</p>"_s, u""_s},
      {"the not-filed text beside a number", kDetails + Licence(u"N"_s) + u"该域名未备案"_s, u""_s},
      {"a page too short for any marker", u"<h3>"_s, std::nullopt},
  };
  // One set of searchers, made once, reads every page as markers made for each page do.
  const PreparedMarkers prepared(kDescribed);
  for (const Case& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ExtractFilingNumber(row.page, kDescribed), row.expected);
    EXPECT_EQ(prepared.Extract(row.page), row.expected);
    EXPECT_EQ(PreparedMarkers(prepared).Extract(row.page), row.expected) << "a copy";
  }
  // The close marker is searched from the details marker on, as the built-in one is, so one
  // found inside the open marker ends no number.
  PageMarkers overlapping = kDescribed;
  overlapping.linkOpen = u"<b>N</b>"_s;
  overlapping.linkClose = u"</b>"_s;
  EXPECT_EQ(ExtractFilingNumber(u"<h3>备案信息</h3><b>N</b>X</b>"_s, overlapping), u""_s);
}

// Described with the built-in texts, the markers find what the built-in ones find; only the
// removals and the trimming differ.
TEST(DescribedMarkersTest, TheBuiltInTextsAsDataFindTheSameLink) {
  const PageMarkers builtIn{
      DetailsMarker.toString(), LinkOpenMarker.toString(), LinkCloseMarker.toString(), {}};
  const QString pages[] = {
      u""_s,
      kHeading + FilingLink(u"某ICP备12345678号-1"_s),
      kHeading + kOtherLink + FilingLink(u"京ICP备1号"_s),
      FilingLink(u"old"_s) + kHeading + FilingLink(u"new"_s),
      u"<b>详细信息</b> </td>"_s + FilingLink(u"京ICP备1号"_s),
  };
  for (const QString& page : pages) {
    SCOPED_TRACE(page.toStdString());
    EXPECT_EQ(ExtractFilingNumber(page, builtIn), ExtractFilingNumber(page));
  }
  EXPECT_EQ(ExtractFilingNumber(kHeading + FilingLink(u" \"A\" "_s), builtIn), u" \"A\""_s);
  EXPECT_EQ(ExtractFilingNumber(kHeading + FilingLink(u" \"A\" "_s)), u"  A "_s);
}

TEST(DescribedMarkersTest, AnEmptyMarkerFindsNothing) {
  for (QString PageMarkers::*marker :
       {&PageMarkers::details, &PageMarkers::linkOpen, &PageMarkers::linkClose}) {
    PageMarkers markers = kDescribed;
    (markers.*marker).clear();
    EXPECT_EQ(ExtractFilingNumber(kDetails + Licence(u"N"_s), markers), std::nullopt);
  }
}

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
