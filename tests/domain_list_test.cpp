#include "text/domain_list.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "qt_printers.h"
#include "text/line_count.h"

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

// Decoding and line breaks under a fixed legacy code page, so results do not depend on the
// locale the tests run in.
TEST(DecodeDomainList, ReadsEachEncodingByItsMark) {
  // Each row is decoded under the code page it names, and every row must succeed. Without a mark,
  // bytes the code page cannot map are replaced rather than refused: an unmappable GBK byte
  // becomes a private-use character, and GBK bytes read as UTF-8 become U+FFFD. A code page name
  // that is not known reads each byte as the character of the same number, so 0xE9 comes back as
  // U+00E9.
  const struct {
    const char* name;
    QByteArray bytes;
    QByteArrayView codePage;
    QString expected;
  } rows[] = {
      {"Empty", "", "GBK", u""_s},
      {"Utf8MarkOnly", "\xEF\xBB\xBF", "GBK", u""_s},
      {"Utf8", "\xEF\xBB\xBF\xE4\xB8\xAD.cn\r\nb.com", "GBK", u"中.cn\nb.com"_s},
      {"Utf8SecondMarkIsText",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "a",
       "GBK", u"\uFEFFa"_s},
      {"Utf16LeMarkOnly", "\xFF\xFE", "GBK", u""_s},
      {"Utf16Le", QByteArray("\xFF\xFE-N\r\0\n\0b\0", 10), "GBK", u"中\nb"_s},
      {"Utf16Be", QByteArray("\xFE\xFFN-\0\r\0\n\0b", 10), "GBK", u"中\nb"_s},
      {"Utf16OddLastByteIgnored",
       QByteArray("\xFF\xFE"
                  "a\0b",
                  5),
       "GBK", u"a"_s},
      {"Utf16LoneSurrogateKept",
       QByteArray("\xFF\xFE\x00\xD8"
                  "a\0",
                  6),
       "GBK", QString(QChar(0xD800)) + u"a"_s},
      // The marks are tested in order: FF FE 00 00 is UTF-16 holding a NUL.
      {"Utf16LeNul", QByteArray("\xFF\xFE\0\0a\0", 6), "GBK", u""_s},
      {"Gbk", "\xD6\xD0\xCE\xC4.cn", "GBK", u"中文.cn"_s},
      {"GbkUnmappableSubstituted",
       "a\xFF"
       "b",
       "GBK", u"a\uF8F5b"_s},
      {"GbkBytesUnderUtf8",
       "a\xD6\xD0"
       "b",
       "UTF-8", u"a\uFFFD\uFFFDb"_s},
      {"Utf8WithoutMarkUnderGbk", "a.cn\xE4\xB8\xAD", "GBK", u"a.cn\u6D93\uFFFD"_s},
      {"UnknownCodePageKeepsBytes", "a\xE9", "no-such-charset", u"a\u00E9"_s},
      // Without a mark, UTF-16 has a NUL behind every ASCII character.
      {"Utf16WithoutMark", QByteArray("a\0b\0", 4), "GBK", u"a"_s},
      {"NulCutsTheRest", QByteArray("a.cn\nb\0c.cn\n", 12), "GBK", u"a.cn\nb"_s},
      {"NulFirst", QByteArray("\0a", 2), "GBK", u""_s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const DomainListText result = DecodeDomainList(row.bytes, row.codePage);
    EXPECT_TRUE(result.ok) << result.errorMessage.toStdString();
    EXPECT_EQ(result.text, row.expected);
  }
}

// Once a mark names a Unicode encoding, any broken sequence after it fails the whole decode. The
// failure carries the code-page message and leaves the text empty. Compare Utf16OddLastByteIgnored
// above: a stray byte after at least one whole UTF-16 unit is dropped, but a mark followed by a
// single byte alone fails.
TEST(DecodeDomainList, FailsOnBrokenUnicodeAfterAMark) {
  const struct {
    const char* name;
    QByteArray bytes;
  } rows[] = {
      {"Utf8StrayByte",
       "\xEF\xBB\xBF"
       "a.cn\r\n\xFF"},
      {"Utf8Truncated",
       "\xEF\xBB\xBF"
       "a\xE4\xB8"},
      {"Utf8Overlong", "\xEF\xBB\xBF\xC0\xAE"},
      {"Utf8EncodedSurrogate", "\xEF\xBB\xBF\xED\xA0\x80"},
      {"Utf8BeyondUnicode", "\xEF\xBB\xBF\xF4\x90\x80\x80"},
      {"Utf16LeMarkThenOneByte",
       "\xFF\xFE"
       "a"},
      {"Utf16BeMarkThenOneByte",
       "\xFE\xFF"
       "a"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const DomainListText result = DecodeDomainList(row.bytes, "GBK");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorMessage,
              u"No mapping for the Unicode character exists in the target multi-byte code page"_s);
    EXPECT_TRUE(result.text.isEmpty());
  }
}

// A final break ends the last line rather than starting a new one, so "a.cn\r\n" is 1 line. In
// "a.cn\r\n\r\n", the second break ends an empty line, giving 2. LF CR and CR CR LF each count as
// two breaks, because only CR followed directly by LF is one break. Empty text has 0 lines.
TEST(DecodeDomainList, LineBreaksAndLineCounts) {
  const struct {
    const char* name;
    QByteArray bytes;
    QString expected;
    int lines;
  } rows[] = {
      {"NoFinalBreak", "a.cn", u"a.cn"_s, 1},
      {"FinalCrLf", "a.cn\r\n", u"a.cn\n"_s, 1},
      {"TwoFinalCrLf", "a.cn\r\n\r\n", u"a.cn\n\n"_s, 2},
      {"Lf", "a\nb\nc", u"a\nb\nc"_s, 3},
      {"Cr", "a\rb\rc", u"a\nb\nc"_s, 3},
      {"CrLf", "a\r\nb\r\nc", u"a\nb\nc"_s, 3},
      {"LfCrIsTwo", "a\n\rb", u"a\n\nb"_s, 3},
      {"CrCrLfIsTwo", "a\r\r\nb", u"a\n\nb"_s, 3},
      {"CrLfLfIsTwo", "a\r\n\nb", u"a\n\nb"_s, 3},
      {"Mixed", "a\rb\nc\r\nd\n", u"a\nb\nc\nd\n"_s, 4},
      {"OnlyBreak", "\r\n", u"\n"_s, 1},
      {"FinalLoneCr", "a\r", u"a\n"_s, 1},
      {"BlanksAndEmptyLinesStay", " a.cn\t\n\n b ", u" a.cn\t\n\n b "_s, 3},
      {"Empty", "", u""_s, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const DomainListText result = DecodeDomainList(row.bytes, "GBK");
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.text, row.expected);
    EXPECT_EQ(CountLines(result.text), row.lines);
  }
}

// A UTF-16 file's line breaks are characters, not bytes: CR LF arrives as 0D 00 0A 00.
TEST(DecodeDomainList, Utf16LineBreaksNormalised) {
  // The 16 bytes are the 2-byte mark plus 7 two-byte units: a, CR, CR, LF, b, LF, CR. The first CR
  // stands alone, the next CR LF is one break, then LF and CR each stand alone. That gives a, \n,
  // \n, b, \n, \n.
  const QByteArray bytes(
      "\xFF\xFE"
      "a\0\r\0\r\0\n\0b\0\n\0\r\0",
      16);
  const DomainListText result = DecodeDomainList(bytes, "GBK");
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.text, u"a\n\nb\n\n"_s);
}

// NormaliseLineBreaks turns CR, CR LF, LF, CR into four LFs. DecodeDomainListBytes only decodes:
// the CR LF and the NUL it returns are still there. The cutting and normalising seen in the tests
// above are not done by it.
TEST(DecodeDomainList, PiecesAreUsableAlone) {
  EXPECT_EQ(NormaliseLineBreaks(u"a\r\r\n\n\rb"_s), u"a\n\n\n\nb"_s);
  EXPECT_EQ(UpToFirstNul(u"ab"_s), u"ab"_s);
  EXPECT_EQ(UpToFirstNul(QString(u"a\0b"_s)), u"a"_s);
  const DomainListText raw = DecodeDomainListBytes(QByteArray("a\r\n\0b", 5), "GBK");
  ASSERT_TRUE(raw.ok);
  EXPECT_EQ(raw.text, QString(u"a\r\n\0b"_s));
}

// Called without a code page, so the default one applies. The input is ASCII only, so this shows
// the default decodes and normalises, not which page it is.
TEST(DecodeDomainList, DefaultsToTheLegacyCodePage) {
  const DomainListText result = DecodeDomainList("a.cn\r\nb.cn");
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.text, u"a.cn\nb.cn"_s);
}

}  // namespace
}  // namespace corvand
