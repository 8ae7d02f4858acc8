/*
 * These tests cover how a reply's bytes become page text. CharsetFromContentType reads the charset
 * parameter of Content-Type, or a default for text types. MetaCharset reads a charset from META
 * elements in the HTML head. XmlBodyCharset reads a byte order mark or an XML declaration.
 * PageText chooses among these by the reply's type and decodes the body, falling back to Latin-1
 * when no usable charset is found. An optional charset for the site is used only where the reply
 * names none.
 */
#include "text/page_text.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <optional>

#include "qt_printers.h"

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

using Charset = std::optional<QByteArray>;

TEST(CharsetFromContentType, ReadsTheParameterOrTheTextDefault) {
  const struct {
    const char* name;
    QByteArray contentType;
    Charset expected;
  } rows[] = {
      {"Parameter", "text/html; charset=GBK", "GBK"},
      {"Quoted", "text/html; charset=\"gb2312\"", "gb2312"},
      {"QuotedWithEscape", "text/html; charset=\"g\\bk\"", "gbk"},
      {"SingleQuoted", "text/html; charset='gbk'", "gbk"},
      {"AnyCase", "TEXT/HTML; CharSet=utf-8", "utf-8"},
      {"Blanks", "text/html ;\tcharset = utf-8 ; q=1", "utf-8"},
      {"NoBlankAfterSemicolon", "text/html;charset=Big5", "Big5"},
      {"AfterOtherParameter", "text/html; format=\"a;charset=x\"; charset=GBK", "GBK"},
      {"FirstOfTwo", "text/html; charset=GBK; charset=Big5", "GBK"},
      {"NonTextWithParameter", "application/json; charset=utf-8", "utf-8"},
      {"TextDefault", "text/html", "ISO-8859-1"},
      {"TextPlainDefault", "Text/Plain", "ISO-8859-1"},
      {"EmptyParameterIsNone", "text/html; charset=", "ISO-8859-1"},
      {"XmlText", "text/xml", "us-ascii"},
      {"XmlExternalEntityText", "text/xml-external-parsed-entity", "us-ascii"},
      {"PlusXmlText", "text/foo+XML", "us-ascii"},
      {"XmlTextWithParameter", "text/xml; charset=GBK", "GBK"},
      {"NonText", "application/octet-stream", std::nullopt},
      {"NotTextJustBecausePrefixed", "textual/html", std::nullopt},
      {"Empty", "", std::nullopt},
      {"Garbage", ";;==\"", std::nullopt},
      {"UnclosedQuote", "text/html; charset=\"gbk", "gbk"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Compares optionals, so a row expecting nullopt fails if any charset comes back.
    EXPECT_EQ(CharsetFromContentType(row.contentType), row.expected);
  }
}

// A META element counts only after a real <html> start tag, inside <head>, and before <body>. Text
// inside a comment, script or title is skipped, and an unclosed script hides everything after it.
// A charset attribute beats even an earlier http-equiv. An http-equiv whose content names no
// charset gives ISO-8859-1 for a text type and nothing for a non-text type. An empty charset
// attribute gives way to a later http-equiv. Input cut inside a tag or a comment yields nothing.
TEST(MetaCharset, ReadsOnlyTheHeadBehindTheHtmlStartTag) {
  const struct {
    const char* name;
    QByteArray body;
    Charset expected;
  } rows[] = {
      {"CharsetAttribute", "<!DOCTYPE html><html><head><meta charset=\"gbk\"></head>", "gbk"},
      {"HttpEquiv",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">",
       "gb2312"},
      {"HttpEquivWithoutCharsetIsLatin1",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html\"></head>", "ISO-8859-1"},
      {"HttpEquivNonTextIsNothing",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"application/x-foo\"></head>",
       std::nullopt},
      {"CharsetAttributeBeatsEarlierHttpEquiv",
       "<html><head><meta http-equiv=content-type content=\"text/html; charset=big5\">"
       "<title>t</title><meta charset=gbk></head>",
       "gbk"},
      {"FirstCharsetAttributeWins", "<html><head><meta charset=gbk><meta charset=big5>", "gbk"},
      {"OtherHttpEquivIgnored",
       "<html><head><meta http-equiv=refresh content=\"text/html; charset=big5\"></head>",
       std::nullopt},
      {"AnyCase", "<HTML LANG=zh><HEAD><META CHARSET=GBK></HEAD>", "GBK"},
      {"HttpEquivAnyCase",
       "<html><head><META HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"TEXT/HTML; CHARSET=GBK\">", "GBK"},
      {"SingleQuotedAndSelfClosing", "<html>\n<head>\n<meta charset='gbk' />", "gbk"},
      {"BlanksAroundValue", "<html><head><meta charset = \" gbk \">", "gbk"},
      {"QuotedGreaterThan", "<html><head><meta content=\"a>b\" charset=gbk>", "gbk"},
      {"EmptyCharsetFallsToHttpEquiv",
       "<html><head><meta charset=\"\"><meta http-equiv=Content-Type "
       "content=\"text/html;charset=big5\">",
       "big5"},
      {"OutsideHead", "<html><head></head><body><meta charset=gbk></body></html>", std::nullopt},
      {"BeforeHtml", "<head><meta charset=gbk></head><html><head></head>", std::nullopt},
      {"HeadBeforeHtmlDoesNotCount", "<meta charset=big5><html><head><meta charset=gbk>", "gbk"},
      {"NoHeadElement", "<html><meta charset=gbk><body>", std::nullopt},
      {"BodyEndsHead", "<html><head><title>t</title><body><meta charset=gbk>", std::nullopt},
      {"BodyBeforeHead", "<html><body><head><meta charset=gbk>", std::nullopt},
      {"NotAnHtmlTag", "<htmlx><head><meta charset=gbk>", std::nullopt},
      {"InComment", "<html><head><!-- <meta charset=big5> --><meta charset=gbk>", "gbk"},
      {"HtmlInComment", "<!-- <html><head><meta charset=big5> --><p>", std::nullopt},
      {"InScript",
       "<html><head><script>var s = \"<meta charset=big5>\";</script><meta charset=gbk>", "gbk"},
      {"InTitle", "<html><head><title><meta charset=big5></title><meta charset=gbk>", "gbk"},
      {"UnclosedScriptHidesTheRest", "<html><head><script><meta charset=gbk>", std::nullopt},
      {"NoMarkup", "just text", std::nullopt},
      {"CutInsideTag", "<html><head><meta charset=\"gbk", std::nullopt},
      {"CutInsideComment", "<html><head><!-- <meta charset=gbk>", std::nullopt},
      {"Empty", "", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each body is read alone, with no Content-Type, so only the markup decides.
    EXPECT_EQ(MetaCharset(row.body), row.expected);
  }
}

// The order is: a byte order mark, then a UTF-16 shape without a mark, then a declaration at byte
// 0, otherwise UTF-8. FF FE 00 00 reads as UTF-32LE even though it begins with the UTF-16LE mark.
// A UTF-8 mark beats a declaration naming GBK, and a declaration after a single leading blank is
// not read.
TEST(XmlBodyCharset, MarkThenDeclarationThenUtf8) {
  const struct {
    const char* name;
    QByteArray body;
    QByteArray expected;
  } rows[] = {
      {"Utf8Mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"GBK\"?>", "UTF-8"},
      {"Utf16LeMark", QByteArray("\xFF\xFE<\0", 4), "UTF-16LE"},
      {"Utf16BeMark", QByteArray("\xFE\xFF\0<", 4), "UTF-16BE"},
      {"Utf32LeMark", QByteArray("\xFF\xFE\0\0", 4), "UTF-32LE"},
      {"Utf16LeWithoutMark", QByteArray("<\0?\0x\0", 6), "UTF-16LE"},
      {"Utf16BeWithoutMark", QByteArray("\0<\0?\0x", 6), "UTF-16BE"},
      {"Declaration", "<?xml version=\"1.0\" encoding=\"gb2312\"?><a/>", "gb2312"},
      {"DeclarationSingleQuotes", "<?xml version='1.0' encoding='Big5' standalone='yes'?>", "Big5"},
      {"DeclarationBlanks", "<?xml\n version = \"1.0\"\tencoding = \"GBK\" ?>", "GBK"},
      {"DeclarationWithoutEncoding", "<?xml version=\"1.0\"?><a/>", "UTF-8"},
      {"NotAtStart", " <?xml version=\"1.0\" encoding=\"GBK\"?>", "UTF-8"},
      {"OtherInstruction", "<?xml-stylesheet encoding=\"GBK\"?>", "UTF-8"},
      {"EncodingOutsideDeclaration", "<?xml version=\"1.0\"?><a encoding=\"GBK\"/>", "UTF-8"},
      {"UnclosedDeclaration", "<?xml version=\"1.0\" encoding=\"GBK\"", "UTF-8"},
      {"NoDeclaration", "<a/>", "UTF-8"},
      {"Empty", "", "UTF-8"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Unlike the two optional results above, this always returns a name; UTF-8 is the fallback.
    EXPECT_EQ(XmlBodyCharset(row.body), row.expected);
  }
}

// These bytes are expected to decode to kGbkPageText when read as GBK; the rows below reuse them
// under different labels.
const QByteArray kGbkPage =
    "<html><head><title>\xB1\xB8\xB0\xB8</title></head><body>\xD6\xD0\xCE\xC4</body></html>";
const QString kGbkPageText = u"<html><head><title>备案</title></head><body>中文</body></html>"_s;

// The rows show the precedence. For HTML types a head META charset beats the header, but plain
// text ignores META. The label gb2312 still decodes a character only GBK has. For XML,
// application/xhtml+xml ignores META and a body declaration beats the header. text/xml gives
// us-ascii, so a byte above 0x7F becomes U+FFFD. A UTF-16 mark stays in the text as U+FEFF. An
// unknown charset name, or one with a comma and more after it, gives Latin-1. Invalid UTF-8
// becomes U+FFFD, and NUL bytes are kept.
TEST(PageText, DecodesByTheChosenCharset) {
  const struct {
    const char* name;
    QByteArray body;
    QByteArray contentType;
    QString expected;
  } rows[] = {
      {"HeaderCharset", kGbkPage, "text/html; charset=GBK", kGbkPageText},
      {"HeaderAlias", kGbkPage, "text/html; charset=\"csGBK\"", kGbkPageText},
      {"HeaderUtf8", "\xE5\xA4\x87\xE6\xA1\x88", "text/plain; charset=UTF-8", u"备案"_s},
      {"Big5", "\xA4\xA4\xA4\xE5", "text/plain; charset=big5", u"中文"_s},
      // A GBK-only character on a page labelled with the narrower charset.
      {"Gb2312LabelGbkCharacter", "\x86\xB4 \xD6\xD0", "text/html; charset=gb2312", u"喆 中"_s},
      {"MetaCharset", "<html><head><meta charset=gbk></head>\xD6\xD0", "text/html",
       u"<html><head><meta charset=gbk></head>中"_s},
      {"MetaBeatsHeader", "<html><head><meta charset=gbk></head>\xD6\xD0",
       "text/html; charset=ISO-8859-1", u"<html><head><meta charset=gbk></head>中"_s},
      {"MetaInSandboxedHtml", "<html><head><meta charset=gbk></head>\xD6\xD0",
       "text/html-sandboxed", u"<html><head><meta charset=gbk></head>中"_s},
      {"MetaHttpEquivTextHtmlIsLatin1",
       "<html><head><meta http-equiv=Content-Type content=text/html></head>\xD6",
       "text/html; charset=GBK",
       u"<html><head><meta http-equiv=Content-Type content=text/html></head>\u00D6"_s},
      {"MetaIgnoredForPlainText", "<html><head><meta charset=gbk></head>\xD6\xD0", "text/plain",
       u"<html><head><meta charset=gbk></head>\u00D6\u00D0"_s},
      {"MetaOutsideHeadIgnored", "<html><head></head><meta charset=gbk>\xD6\xD0", "text/html",
       u"<html><head></head><meta charset=gbk>\u00D6\u00D0"_s},
      {"TextDefaultLatin1", "\xD6\xD0", "text/html", u"\u00D6\u00D0"_s},
      {"XmlTextSubtypeIsAscii", "a\xD6", "text/xml", u"a\uFFFD"_s},
      {"XmlByDeclaration", "<?xml version=\"1.0\" encoding=\"GBK\"?>\xD6\xD0",
       "application/xml; charset=ISO-8859-1", u"<?xml version=\"1.0\" encoding=\"GBK\"?>中"_s},
      {"XmlDefaultUtf8", "<a>\xE4\xB8\xAD</a>", "application/rss+xml", u"<a>中</a>"_s},
      {"XmlByUtf16Mark", QByteArray("\xFF\xFE<\0a\0>\0", 8), "application/xml", u"\uFEFF<a>"_s},
      // Both an HTML and a self-describing XML type: the XML rule goes first.
      {"XhtmlIgnoresMeta", "<html><head><meta charset=gbk></head>\xE4\xB8\xAD",
       "application/xhtml+xml", u"<html><head><meta charset=gbk></head>中"_s},
      {"UnknownCharsetIsLatin1", "\xD6\xD0", "text/html; charset=x-no-such", u"\u00D6\u00D0"_s},
      {"HostileCharsetIsLatin1", "\xD6\xD0", "text/html; charset=\"UTF-8,version=1\"",
       u"\u00D6\u00D0"_s},
      {"NoContentTypeIsLatin1", "\xD6\xD0", "", u"\u00D6\u00D0"_s},
      {"InvalidUtf8Substituted",
       "a\xFF"
       "b",
       "text/html; charset=utf-8", u"a\uFFFDb"_s},
      {"NulBytesKept", QByteArray("a\0b", 3), "text/html; charset=utf-8", QString(u"a\0b"_s)},
      {"EmptyBody", "", "text/html; charset=GBK", u""_s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // QString equality, so the U+FEFF kept in "XmlByUtf16Mark" and the NUL in "NulBytesKept" must
    // match exactly.
    EXPECT_EQ(PageText(row.body, row.contentType), row.expected);
  }
}

// A site's own charset stands in only where the reply names none.
TEST(PageText, ASitesCharsetReadsPagesThatNameNone) {
  const QByteArray gbk = "\xD6\xD0";  // 中 in GBK
  // Each row decodes with "GBK" as the site's charset. It takes effect only when neither the
  // header, nor a head META element, nor the XML body rule for a self-describing XML type names a
  // charset; otherwise the bytes C3 96 are read as UTF-8 and give U+00D6.
  const struct {
    const char* name;
    QByteArray body;
    QByteArray contentType;
    QString expected;
  } rows[] = {
      {"text/html without a charset", gbk, "text/html", u"中"_s},
      {"no content type", gbk, "", u"中"_s},
      {"an XML text type", gbk, "text/xml", u"中"_s},
      {"the parameter goes first", "\xC3\x96", "text/html; charset=utf-8", u"\u00D6"_s},
      {"a META charset goes first", "<html><head><meta charset=\"utf-8\"></head>\xC3\x96",
       "text/html", u"<html><head><meta charset=\"utf-8\"></head>\u00D6"_s},
      {"a self-describing XML body keeps its UTF-8", "\xC3\x96", "application/xml", u"\u00D6"_s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The third argument is the site's charset. The check after the loop passes none and expects
    // the text/html default, ISO-8859-1, so the same two bytes give two Latin-1 characters.
    EXPECT_EQ(PageText(row.body, row.contentType, "GBK"), row.expected);
  }
  // Without a site's charset, the rules of every reply stand.
  EXPECT_EQ(PageText(gbk, "text/html", {}), u"\u00D6\u00D0"_s);
}

// Shapes that could trap a careless scanner: each must end, and quickly enough not to need
// a clock. The content itself does not matter here.
TEST(PageText, FinishesOnPathologicalMarkup) {
  // Each piece is left unfinished: an open tag, comment, attribute quote or script that a scanner
  // might try to close by searching ahead again and again.
  const QByteArray repeated[] = {
      "<",  "<!--", "<a ", "<html><head><script>", "<meta a=\"", "</", "<html><head><meta charset=",
      "'\""};
  for (const QByteArray& piece : repeated) {
    SCOPED_TRACE(piece.constData());
    // Repeated 200,000 times after "<html><head>"; with "<!--" that makes 12 + 4 × 200,000 =
    // 800,012 bytes.
    const QByteArray body = "<html><head>" + piece.repeated(200'000);
    // Only checks that a value came back, meaning the call ended; the decoded content is not
    // compared.
    EXPECT_FALSE(PageText(body, "text/html").isNull());
  }
}

}  // namespace
}  // namespace corvand
