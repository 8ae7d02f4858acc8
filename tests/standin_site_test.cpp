// The stand-in site: its pages read back through the application's own charset handling and
// extraction, its data file, its hostile answers, and the program itself on a free port.
#include "filings.h"
#include "pages.h"
#include "pushback.h"
#include "text/extraction.h"
#include "text/page_text.h"
#include "wire/page_fetch.h"
#include "wire/request.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSet>

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

using standin::Filing;

// What a description of the modern site says.
PageMarkers ModernMarkers() {
  // Builds the modern markers from four standin constants in the order PageMarkers takes them
  // (details, link open, link close, not filed), so the page test and the program test read modern
  // pages with the same set.
  return {standin::kModernDetails.toString(), standin::kModernLinkOpen.toString(),
          standin::kModernLinkClose.toString(), standin::kModernNotFiled.toString()};
}

// Reads a page the way the application does by default: PageText decodes the body by the charset
// its own Content-Type names, and ExtractFilingNumber uses the built-in markers because none are
// passed.
std::optional<QString> ExtractedFrom(const standin::Page& page) {
  return ExtractFilingNumber(PageText(page.body, page.contentType));
}

// One row of the page tables: the filing the site is asked to render (nullopt for a domain it has
// no entry for), the Content-Type the page must carry, and what extraction must give.
struct PageRow {
  const char* name;
  std::optional<Filing> filing;
  QByteArray contentType;
  // Three results are told apart here: a number, an empty QString for a page that says the domain
  // is not filed, and nullopt where no filing section is read at all.
  std::optional<QString> extracted;
};

TEST(StandinPagesTest, PagesCarryWhatTheApplicationExtracts) {
  // Filed and not-filed pages in both charsets, a no-details page and an unknown domain; each
  // Content-Type names the filing's own charset, and expected numbers begin with a space, as
  // ExtractFilingNumber returns them from these pages.
  const PageRow rows[] = {
      {"filed, UTF-8", Filing{Filing::Kind::Filed, u"京ICP备00000001号-1"_s, "utf-8"},
       "text/html; charset=utf-8", u" 京ICP备00000001号-1"_s},
      {"filed, GBK", Filing{Filing::Kind::Filed, u"沪ICP备00000002号"_s, "gbk"},
       "text/html; charset=gbk", u" 沪ICP备00000002号"_s},
      {"not filed, UTF-8", Filing{Filing::Kind::NotFiled, {}, "utf-8"}, "text/html; charset=utf-8",
       QString()},
      {"not filed, GBK", Filing{Filing::Kind::NotFiled, {}, "gbk"}, "text/html; charset=gbk",
       QString()},
      {"no details", Filing{Filing::Kind::NoDetails, {}, "gbk"}, "text/html; charset=gbk",
       std::nullopt},
      {"unknown domain", std::nullopt, "text/html; charset=utf-8", std::nullopt},
  };
  for (const PageRow& row : rows) {
    // Tags every failure inside this iteration with the row's name, so a failing row can be told
    // from the others.
    SCOPED_TRACE(row.name);
    // Every row asks for the same domain, so any difference between pages comes from the filing
    // alone.
    const standin::Page page = standin::ResultPage(u"x.example"_s, row.filing);
    EXPECT_EQ(page.contentType, row.contentType);
    EXPECT_EQ(ExtractedFrom(page), row.extracted);
  }
}

// The other site's pages: read with its own markers and charset, and by nothing of the
// built-in site's.
TEST(StandinPagesTest, ModernPagesNeedTheirOwnMarkers) {
  const PageMarkers markers = ModernMarkers();
  // On modern pages the Content-Type is bare text/html with no charset, so the charset has to be
  // supplied to PageText from outside.
  const PageRow rows[] = {
      {"filed, UTF-8", Filing{Filing::Kind::Filed, u"京ICP备00000001号-1"_s, "utf-8"}, "text/html",
       u" 京ICP备00000001号-1"_s},
      {"filed, GBK", Filing{Filing::Kind::Filed, u"沪ICP备00000002号"_s, "gbk"}, "text/html",
       u" 沪ICP备00000002号"_s},
      {"not filed, GBK", Filing{Filing::Kind::NotFiled, {}, "gbk"}, "text/html", QString()},
      {"not filed, UTF-8", Filing{Filing::Kind::NotFiled, {}, "utf-8"}, "text/html", QString()},
      {"no details", Filing{Filing::Kind::NoDetails, {}, "gbk"}, "text/html", std::nullopt},
      {"unknown domain", std::nullopt, "text/html", std::nullopt},
  };
  for (const PageRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A padding size of 0 leaves the body at its natural size, since the padding test expects
    // max(size, natural size).
    const standin::Page page =
        standin::ResultPage(u"x.example"_s, row.filing, 0, standin::Markup::Modern);
    EXPECT_EQ(page.contentType, row.contentType);
    // kModernCharset is used because the header names none, and the modern markers find the number
    // or the not-filed text.
    EXPECT_EQ(ExtractFilingNumber(PageText(page.body, page.contentType, standin::kModernCharset),
                                  markers),
              row.extracted);
    // Even the not-filed rows must give nullopt here, not an empty string: the built-in markers
    // find neither the section nor the not-filed text.
    EXPECT_EQ(ExtractedFrom(page), std::nullopt) << "the built-in markers read none of it";
  }
}

// Checks that the body is actually encoded in GBK, not only labelled so in its Content-Type.
TEST(StandinPagesTest, GbkPagesAreGbkBytes) {
  const standin::Page page =
      standin::ResultPage(u"x.example"_s, Filing{Filing::Kind::Filed, u"沪"_s, "gbk"});
  // 沪 is BB A6 in GBK; its UTF-8 form must not appear.
  EXPECT_TRUE(page.body.contains("\xBB\xA6"));
  EXPECT_FALSE(page.body.contains(QStringLiteral("沪").toUtf8()));
}

// Padding may only lengthen a page; it must never change what is extracted from it.
TEST(StandinPagesTest, PaddingReachesTheSizeAndChangesNothingElse) {
  const Filing filing{Filing::Kind::Filed, u"京ICP备00000001号-1"_s, "gbk"};
  const standin::Page plain = standin::ResultPage(u"x.example"_s, filing);
  // Sizes below the natural size (0, 10), exactly at it, one byte over, 4096 and 1 << 20 = 1048576
  // bytes.
  for (const qsizetype size : {qsizetype{0}, qsizetype{10}, plain.body.size(),
                               plain.body.size() + 1, qsizetype{4096}, qsizetype{1} << 20}) {
    SCOPED_TRACE(size);
    const standin::Page padded = standin::ResultPage(u"x.example"_s, filing, size);
    // For example, size 10 leaves the body at plain.body.size(), while plain.body.size() + 1 makes
    // it exactly one byte longer.
    EXPECT_EQ(padded.body.size(), std::max(size, plain.body.size()));
    // The added bytes must not land where the extractor reads, so every size yields the unpadded
    // page's number.
    EXPECT_EQ(ExtractedFrom(padded), ExtractedFrom(plain));
  }
}

struct FilingsRow {
  const char* name;
  QString text;
  QString error;  // empty: valid
};

TEST(StandinFilingsTest, RowsAreCheckedWithTheirLineNumbers) {
  // Line numbers count comment lines too: in "three fields" the bad line is the second because the
  // first is a "# c" comment. CR LF endings and an upper-case "GBK" are accepted.
  const FilingsRow rows[] = {
      {"comments and blank lines", u"# c\n\na.example\tfiled\tN1\tgbk\n"_s, {}},
      {"CR LF lines", u"a.example\tnot-filed\t\tutf-8\r\nb.test\tno-details\t\tGBK\r\n"_s, {}},
      {"three fields", u"# c\na.example\tfiled\tN1\n"_s, u"line 2: expected 4"_s},
      {"unknown kind", u"a.example\tfiling\tN1\tgbk"_s, u"line 1: unknown kind"_s},
      {"unknown charset", u"a.example\tfiled\tN1\tbig5"_s, u"line 1: charset"_s},
      {"filed without number", u"a.example\tfiled\t\tgbk"_s, u"line 1: a filed domain"_s},
      {"twice", u"a.example\tfiled\tN1\tgbk\na.example\tfiled\tN2\tgbk"_s, u"line 2: domain"_s},
  };
  for (const FilingsRow& row : rows) {
    SCOPED_TRACE(row.name);
    QString error;
    const std::optional<standin::FilingTable> table = standin::ParseFilings(row.text, &error);
    // A row is valid exactly when ParseFilings returns a table; the error text is printed to show
    // why it disagreed.
    EXPECT_EQ(table.has_value(), row.error.isEmpty()) << error.toStdString();
    if (!row.error.isEmpty()) {
      // Only the start of the message is compared, so the wording after that prefix can change
      // without breaking the test.
      EXPECT_TRUE(error.startsWith(row.error)) << error.toStdString();
    }
  }
}

TEST(StandinFilingsTest, TheShippedDataCoversEveryKindInBothCharsets) {
  // CORVAND_STANDIN_DATA must expand to a string literal naming the data file the site ships with.
  QFile file(QStringLiteral(CORVAND_STANDIN_DATA));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QString error;
  const auto table = standin::ParseFilings(QString::fromUtf8(file.readAll()), &error);
  ASSERT_TRUE(table.has_value()) << error.toStdString();
  QSet<QString> seen;
  for (const Filing& filing : table->byDomain) {
    // Each key is the kind's integer followed by the charset bytes, so each kind and charset pair
    // yields one distinct key.
    seen.insert(QString::number(static_cast<int>(filing.kind)) +
                QString::fromLatin1(filing.charset));
  }
  // All six pairs (three kinds times two charsets) must occur at least once in the file.
  for (const Filing::Kind kind :
       {Filing::Kind::Filed, Filing::Kind::NotFiled, Filing::Kind::NoDetails}) {
    for (const char* charset : {"utf-8", "gbk"}) {
      EXPECT_TRUE(
          seen.contains(QString::number(static_cast<int>(kind)) + QString::fromLatin1(charset)))
          << static_cast<int>(kind) << " " << charset;
    }
  }
}

// Patterns are anchored at both ends and case-sensitive; * takes any run, including an empty one,
// and ? exactly one character. "xabab" matching "*a*b" needs the first * to give up its shortest
// match.
TEST(StandinPushbackTest, PatternsMatchWholeNames) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } rows[] = {
      {"bad*.example", "bad1.example", true},
      {"bad*.example", "bad.example", true},
      {"bad*.example", "abad1.example", false},
      {"bad*.example", "bad1.example.cn", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"?.example", "a.example", true},
      {"?.example", "ab.example", false},
      {"*a*b*", "xaybz", true},
      {"*a*b", "xabab", true},
      {"*a*b", "xaba", false},
      {"a.example", "A.example", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " / " + row.name);
    // fromLatin1 is enough because every row is plain ASCII.
    EXPECT_EQ(standin::NameMatches(QString::fromLatin1(row.pattern), QString::fromLatin1(row.name)),
              row.matches);
  }
}

TEST(StandinPushbackTest, PatternAndNumberAreSplitAtTheLastColon) {
  QString error;
  // The split is at the last colon, so the pattern keeps its own colon; 200 and 599 are the
  // inclusive bounds, since 199 and 600 below are rejected.
  const auto rule = standin::ParsePatternNumber(u"a:b*:429"_s, 200, 599, &error);
  ASSERT_TRUE(rule.has_value()) << error.toStdString();
  EXPECT_EQ(rule->pattern, u"a:b*"_s);
  EXPECT_EQ(rule->number, 429);
  for (const QString& bad :
       {u"bad*.example"_s, u":500"_s, u"x:"_s, u"x:199"_s, u"x:600"_s, u"x:5OO"_s}) {
    SCOPED_TRACE(bad.toStdString());
    EXPECT_FALSE(standin::ParsePatternNumber(bad, 200, 599, &error).has_value());
    // Every failure, whatever its cause, gives a message with the same prefix.
    EXPECT_TRUE(error.startsWith(u"takes PATTERN:NUMBER"_s)) << error.toStdString();
  }
}

// Each request of a name counts, whichever rule took it: a rule's `after` lets the name's first
// requests through, its `times` ends it, and a later rule takes over from a spent one.
TEST(StandinPushbackTest, RulesCountEachNamesRequests) {
  standin::NameRules rules;
  // Fields not named keep their defaults; rule 2 sets no times limit, so it goes on refusing.
  rules.Add({.pattern = u"c.example"_s, .status = 500, .after = 1, .times = 1});
  rules.Add({.pattern = u"c.example"_s, .status = 429, .retryAfter = "0", .after = 3});
  rules.Add({.pattern = u"bad*"_s, .status = 502});
  QList<int> c;
  // Requests 1 to 5: rule 1 lets 1 through and refuses 2 with 500, which uses up its single time;
  // 3 is still within rule 2's after of 3, so it gives 200; 4 and 5 get 429 from rule 2.
  for (int i = 0; i < 5; ++i) {
    const auto refusal = rules.Next(u"c.example"_s);
    c.append(refusal ? refusal->status : 200);
    if (refusal) {
      // Only the 429 rule carries a Retry-After value; every other refusal has none.
      EXPECT_EQ(refusal->retryAfter.has_value(), refusal->status == 429);
      EXPECT_EQ(refusal->retryAfter.value_or("none"), refusal->status == 429 ? "0" : "none");
    }
  }
  EXPECT_EQ(c, (QList<int>{200, 500, 200, 429, 429}));
  // A rule with neither after nor times refuses every request of a matching name.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rules.Next(u"bad1"_s).value().status, 502);
  // No matching rule yields nullopt, which means the page is served normally.
  EXPECT_FALSE(rules.Next(u"good"_s).has_value());
}

class StandinProgramTest : public ::testing::Test {
 protected:
  // Every test gets a fresh site process, which TearDown stops.
  void SetUp() override { Start({}); }
  void Start(const QStringList& more) {
    site.setProgram(QStringLiteral(CORVAND_STANDIN_PROGRAM));
    // Port 0 makes the program pick a free port, and --page-bytes 2048 pads each page, which the
    // filed-page test checks.
    site.setArguments(QStringList{u"--port"_s, u"0"_s, u"--page-bytes"_s, u"2048"_s} + more);
    site.start();
    ASSERT_TRUE(site.waitForStarted(5000));
    // The program prints the bound port as its first line on stdout; if none comes within 5 s, its
    // stderr is shown.
    ASSERT_TRUE(site.waitForReadyRead(5000)) << site.readAllStandardError().toStdString();
    bool ok = false;
    // trimmed drops the line break; a line that is not a number, or 0, fails the start.
    port = QString::fromLatin1(site.readLine().trimmed()).toInt(&ok);
    ASSERT_TRUE(ok && port > 0);
  }
  void TearDown() override { Stop(); }
  void Stop() {
    // Stop may be called by a test and then again by TearDown; a process already ended is left
    // alone.
    if (site.state() == QProcess::NotRunning) return;
    // On Unix terminate sends SIGTERM, and the exit counts as NormalExit only if the program
    // handles the signal and exits on its own.
    site.terminate();
    EXPECT_TRUE(site.waitForFinished(5000));
    EXPECT_EQ(site.exitStatus(), QProcess::NormalExit);
  }

  FetchedPage Get(const QString& basePath, const QString& domain) {
    // The lookup base URL is assembled on loopback from the bound port; the result is dereferenced
    // without a check, so the URL must parse.
    const auto endpoint = ParseLookupBaseUrl(u"http://127.0.0.1:%1%2"_s.arg(port).arg(basePath));
    FetchLimits limits;
    // A 10 s overall deadline makes a hung site fail the test instead of blocking it.
    limits.overallDeadline = std::chrono::seconds(10);
    return FetchPage(BuildLookupRequest(*endpoint, domain), limits);
  }

  QProcess site;
  int port = 0;
};

TEST_F(StandinProgramTest, ServesTheShippedFilingsOnTheBoundPort) {
  const FetchedPage filed = Get(u"/search/"_s, u"beta.example"_s);
  ASSERT_TRUE(filed.ok) << filed.failureReason.toStdString();
  EXPECT_EQ(filed.contentType, "text/html; charset=gbk");
  // The body is exactly the --page-bytes size, so padding applies over HTTP as well.
  EXPECT_EQ(filed.body.size(), 2048);
  EXPECT_EQ(ExtractFilingNumber(PageText(filed.body, filed.contentType)), u" 沪ICP备00000002号"_s);

  const FetchedPage unknown = Get(u"/search/"_s, u"nobody.test"_s);
  ASSERT_TRUE(unknown.ok);
  EXPECT_EQ(ExtractFilingNumber(PageText(unknown.body, unknown.contentType)), std::nullopt);

  // Only /search/ serves lookups; any other base path gets a 404 and the fetch is not ok.
  const FetchedPage elsewhere = Get(u"/lookup/"_s, u"beta.example"_s);
  EXPECT_FALSE(elsewhere.ok);
  EXPECT_EQ(elsewhere.httpStatus, 404);
}

// A second site on a port in use would share the port with the first, and the requests would
// be split between two sites with different data: it is refused, and nothing is served.
TEST_F(StandinProgramTest, APortInUseIsAnError) {
  QProcess second;
  second.setProgram(QStringLiteral(CORVAND_STANDIN_PROGRAM));
  second.setArguments({u"--port"_s, QString::number(port)});
  second.start();
  // A second site that served instead of failing would never finish, so the wait would time out.
  ASSERT_TRUE(second.waitForFinished(10'000)) << "the second site serves on the port in use";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  // A normal exit with a non-zero code: the program reports the error and quits; it does not
  // crash.
  EXPECT_NE(second.exitCode(), 0);
  const QString err = QString::fromUtf8(second.readAllStandardError());
  EXPECT_TRUE(err.contains(u"cannot listen on 127.0.0.1:%1: Address already in use"_s.arg(port)))
      << err.toStdString();
  EXPECT_FALSE(err.contains(u"serving"_s)) << err.toStdString();
}

TEST_F(StandinProgramTest, ServesTheOtherMarkupWhenAsked) {
  Stop();
  Start({u"--markup"_s, u"modern"_s});
  const FetchedPage filed = Get(u"/search/"_s, u"beta.example"_s);
  ASSERT_TRUE(filed.ok) << filed.failureReason.toStdString();
  EXPECT_EQ(filed.contentType, "text/html");
  const PageMarkers markers = ModernMarkers();
  // The charset is given explicitly because the modern page's Content-Type names none.
  EXPECT_EQ(ExtractFilingNumber(PageText(filed.body, filed.contentType, "GBK"), markers),
            u" 沪ICP备00000002号"_s);
}

// A stop sent the moment the port is printed (as a test or a script that has what it needs
// does) used to come before the server listened, and was lost: the site served on forever.
TEST_F(StandinProgramTest, AStopRightAfterThePortIsPrintedEndsTheSite) {
  // Twenty rounds make a race between the stop and the start of listening likely to show; every
  // stop must end the process within Stop's 5 s.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Stop();
    // An assertion, so a round in which the site did not end stops the test before another start.
    ASSERT_EQ(site.state(), QProcess::NotRunning);
    Start({});
  }
}

// The hostile answers through the program: names refused with a status, a name asked to wait,
// and block pages from a request on, the refusals counted as requests.
TEST_F(StandinProgramTest, RefusesNamesAndBlocksFromARequestOnWhenAsked) {
  Stop();
  // "*ta.example" matches beta and delta but not alpha; zeta.test is asked to wait 0 seconds;
  // block pages start at the fourth request.
  Start({u"--fail-names"_s, u"*ta.example:500"_s, u"--slow-down-names"_s, u"zeta.test:0"_s,
         u"--block-from"_s, u"4"_s});
  const FetchedPage refused = Get(u"/search/"_s, u"beta.example"_s);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.httpStatus, 500);
  // A refusal carries a status and no page body.
  EXPECT_TRUE(refused.body.isEmpty());
  const FetchedPage asked = Get(u"/search/"_s, u"zeta.test"_s);
  EXPECT_EQ(asked.httpStatus, 429);
  // The site's Retry-After of 0 reaches the fetch as zero seconds.
  EXPECT_EQ(asked.retryAfter, std::chrono::seconds(0));
  const FetchedPage filed = Get(u"/search/"_s, u"alpha.example"_s);
  ASSERT_TRUE(filed.ok);
  EXPECT_EQ(ExtractFilingNumber(PageText(filed.body, filed.contentType)),
            u" 京ICP备00000001号-1"_s);
  // Request 4, after the refused and the slowed ones: they counted, so blocking starts here.
  const FetchedPage blocked = Get(u"/search/"_s, u"alpha.example"_s);
  ASSERT_TRUE(blocked.ok) << "the fourth request: a block page is a page";
  EXPECT_EQ(ExtractFilingNumber(PageText(blocked.body, blocked.contentType)), std::nullopt);
  // Request 5 matches a fail rule while blocking is on, and it is refused, so refusals are checked
  // before block pages.
  EXPECT_EQ(Get(u"/search/"_s, u"delta.example"_s).httpStatus, 500) << "refused before blocked";
}

TEST(StandinOptionsTest, AnUnknownMarkupIsRefused) {
  QProcess site;
  site.start(QStringLiteral(CORVAND_STANDIN_PROGRAM), {u"--markup"_s, u"fancy"_s});
  ASSERT_TRUE(site.waitForFinished(5000));
  // Exit code 2 marks a bad command line, with the reason written to stderr.
  EXPECT_EQ(site.exitCode(), 2);
  EXPECT_TRUE(site.readAllStandardError().contains("--markup takes classic or modern"));
}

TEST(StandinOptionsTest, BadHostileOptionsAreRefused) {
  const struct {
    QStringList args;
    QByteArray said;
  } rows[] = {
      {{u"--fail-names"_s, u"bad*.example"_s}, "--fail-names takes PATTERN:STATUS"},
      {{u"--fail-names"_s, u"bad:600"_s}, "--fail-names takes PATTERN:STATUS, the number from 200"},
      {{u"--slow-down-names"_s, u"busy:-1"_s}, "--slow-down-names takes PATTERN:SECONDS, the"},
      {{u"--block-from"_s, u"0"_s}, "--block-from takes a request number from 1"},
      {{u"--kind"_s, u"soap"_s}, "--kind takes classic, relay, post-json, cookie-html, token-json"},
      {{u"--session-lifetime"_s, u"0"_s}, "--session-lifetime takes a number of lookups from 1"},
      {{u"--api-key"_s, u""_s}, "--api-key takes a key that is not empty"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.join(u' ').toStdString());
    QProcess site;
    site.start(QStringLiteral(CORVAND_STANDIN_PROGRAM), row.args);
    ASSERT_TRUE(site.waitForFinished(5000));
    EXPECT_EQ(site.exitCode(), 2);
    // contains matches only the start of each message, so the text after that prefix can change
    // freely.
    EXPECT_TRUE(site.readAllStandardError().contains(row.said));
  }
}

}  // namespace
}  // namespace corvand
