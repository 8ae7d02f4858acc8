#include "text/charsets.h"

#include <gtest/gtest.h>

#include <unicode/ucnv.h>
#include <QSysInfo>

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "qt_printers.h"

using namespace Qt::StringLiterals;

namespace corvand {
namespace {

struct NameCase {
  const char* name;
  QByteArray charset;
  QByteArray bytes;
  QString expected;
};

const QByteArray kGbkZhongwen = QByteArrayLiteral("\xD6\xD0\xCE\xC4");  // 中文

// Every IANA name and alias of the charsets the lookup site uses, in any case, including the
// aliases ICU itself does not carry.
TEST(DecodeCharset, KnowsIanaNamesAndAliasesInAnyCase) {
  const NameCase rows[] = {
      {"GBK", "GBK", kGbkZhongwen, u"中文"_s},
      {"gbkLower", "gbk", kGbkZhongwen, u"中文"_s},
      {"csGBK", "csGBK", kGbkZhongwen, u"中文"_s},
      {"CSGBKUpper", "CSGBK", kGbkZhongwen, u"中文"_s},
      {"CP936", "CP936", kGbkZhongwen, u"中文"_s},
      {"MS936", "MS936", kGbkZhongwen, u"中文"_s},
      {"windows936", "windows-936", kGbkZhongwen, u"中文"_s},
      {"GB2312", "GB2312", kGbkZhongwen, u"中文"_s},
      {"gb2312Lower", "gb2312", kGbkZhongwen, u"中文"_s},
      {"csGB2312", "csGB2312", kGbkZhongwen, u"中文"_s},
      {"GB18030", "GB18030", kGbkZhongwen, u"中文"_s},
      {"csGB18030", "csGB18030", kGbkZhongwen, u"中文"_s},
      {"GB18030FourByte", "gb18030", QByteArrayLiteral("\x90\x30\x81\x30"), u"\U00010000"_s},
      {"Big5", "Big5", QByteArrayLiteral("\xA4\xA4\xA4\xE5"), u"中文"_s},
      {"csBig5", "csBig5", QByteArrayLiteral("\xA4\xA4\xA4\xE5"), u"中文"_s},
      {"BIG5Upper", "BIG5", QByteArrayLiteral("\xA4\xA4\xA4\xE5"), u"中文"_s},
      {"UTF8", "UTF-8", QByteArrayLiteral("\xE4\xB8\xAD"), u"中"_s},
      {"csUTF8", "csUTF8", QByteArrayLiteral("\xE4\xB8\xAD"), u"中"_s},
      {"csUTF16LE", "csUTF16LE", QByteArrayLiteral("\x2D\x4E"), u"中"_s},
      {"UTF16BE", "utf-16be", QByteArrayLiteral("\x4E\x2D"), u"中"_s},
      {"Latin1", "ISO-8859-1", QByteArrayLiteral("\xE9\x80"), u"\u00E9\u0080"_s},
      {"Latin1Alias", "latin1", QByteArrayLiteral("\xE9"), u"\u00E9"_s},
      {"UsAsciiOfficial", "ANSI_X3.4-1968", QByteArrayLiteral("ab"), u"ab"_s},
      {"cswindows1252", "cswindows1252", QByteArrayLiteral("\x80"), u"\u20AC"_s},
      {"csKOI8U", "csKOI8U", QByteArrayLiteral("\xC1"), u"\u0430"_s},
      {"csISO885915", "csISO885915", QByteArrayLiteral("\xA4"), u"\u20AC"_s},
      {"ShiftJis", "Shift_JIS", QByteArrayLiteral("\x82\xA0"), u"\u3042"_s},
      {"EucKr", "EUC-KR", QByteArrayLiteral("\xB0\xA1"), u"\uAC00"_s},
  };
  for (const NameCase& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DecodeCharset(row.bytes, row.charset, DecodeMode::Strict), row.expected);
  }
}

// A page labelled GB2312 is GBK in practice; the strict EUC-CN table would turn these
// characters into control and ASCII characters.
TEST(DecodeCharset, Gb2312LabelReadsGbkOnlyCharacters) {
  const QByteArray gbkOnly = QByteArrayLiteral("\x86\xB4\xE9\x46\xAC\x42");  // 喆镕珺
  for (const char* label : {"GB2312", "csGB2312", "EUC-CN"}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(DecodeCharset(gbkOnly, label, DecodeMode::Substitute), u"喆镕珺"_s);
  }
}

// The name comes from a page; nothing but a charset name may reach ICU's opener.
TEST(DecodeCharset, RefusesWhatIsNoCharsetName) {
  const struct {
    const char* name;
    QByteArray charset;
  } rows[] = {
      {"Empty", ""},
      {"Unknown", "no-such-charset"},
      {"IcuOptionSuffix", "UTF-8,version=1"},
      {"PackagePath", "../../../tmp/evil"},
      {"EmbeddedNul", QByteArray("UTF-8\0x", 7)},
      {"InnerBlank", "UTF 8"},
      {"TooLong", QByteArray(200, 'a')},
      {"HighBytes", "\xE4\xB8\xAD"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DecodeCharset("abc", row.charset, DecodeMode::Substitute), std::nullopt);
  }
}

TEST(DecodeCharset, StrictFailsAndSubstituteReplaces) {
  const struct {
    const char* name;
    QByteArray charset;
    QByteArray bytes;
    QString substituted;
  } rows[] = {
      {"StrayContinuation", "UTF-8", QByteArrayLiteral("a\x80z"), u"a\uFFFDz"_s},
      {"TruncatedAtEnd", "UTF-8", QByteArrayLiteral("a\xE4\xB8"), u"a\uFFFD"_s},
      {"Overlong", "UTF-8", QByteArrayLiteral("\xC0\xAF"), u"\uFFFD\uFFFD"_s},
      {"EncodedSurrogate", "UTF-8", QByteArrayLiteral("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD"_s},
      {"AsciiHighByte", "US-ASCII", QByteArrayLiteral("a\xE9"), u"a\uFFFD"_s},
      {"OddUtf16", "UTF-16LE", QByteArray("a\0b", 3), u"a\uFFFD"_s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DecodeCharset(row.bytes, row.charset, DecodeMode::Strict), std::nullopt);
    EXPECT_EQ(DecodeCharset(row.bytes, row.charset, DecodeMode::Substitute), row.substituted);
  }
}

TEST(DecodeCharset, EmptyInputIsEmptyText) {
  const std::optional<QString> text = DecodeCharset("", "GBK", DecodeMode::Strict);
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(text->isEmpty());
}

// SCSU can put a supplementary character, two UTF-16 units, in each byte: the output
// outgrows the first guess at its size many times over.
TEST(DecodeCharset, OutputLongerThanInputIsComplete) {
  constexpr int kChars = 20'000;
  QByteArray bytes = QByteArrayLiteral("\x0B\x00\x00");  // window 0 at U+10000
  bytes.append(QByteArray(kChars, '\x81'));
  const std::optional<QString> text = DecodeCharset(bytes, "SCSU", DecodeMode::Strict);
  ASSERT_TRUE(text.has_value());
  ASSERT_EQ(text->size(), 2 * kChars);
  EXPECT_EQ(text->last(2), u"\U00010001"_s);
}

TEST(DecodeCharset, LargeInputDecodesWhole) {
  QByteArray bytes;
  for (int i = 0; i < 1'000'000; ++i) bytes.append(kGbkZhongwen);
  const std::optional<QString> text = DecodeCharset(bytes, "GB2312", DecodeMode::Strict);
  ASSERT_TRUE(text.has_value());
  ASSERT_EQ(text->size(), 2'000'000);
  EXPECT_EQ(text->last(2), u"中文"_s);
}

// Workers decode their pages at the same time.
TEST(DecodeCharset, DecodesOnSeveralThreadsAtOnce) {
  std::vector<std::optional<QString>> results(8);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&result] {
      for (int i = 0; i < 200; ++i) {
        result = DecodeCharset(kGbkZhongwen, i % 2 ? "gb2312" : "csGBK", DecodeMode::Strict);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, u"中文"_s);
}

// The multi-byte charsets decode their ASCII runs and the characters they have met before
// without ICU; the text must still be ICU's own, byte for byte, whatever the input.
std::optional<QString> IcuAlone(QByteArrayView bytes, const char* charset, DecodeMode mode) {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(charset, &error);
  if (mode == DecodeMode::Strict) {
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
  }
  QString text(2 * bytes.size() + 16, Qt::Uninitialized);
  auto* target = reinterpret_cast<UChar*>(text.data());
  const char* source = bytes.data();
  ucnv_toUnicode(converter, &target, target + text.size(), &source, source + bytes.size(), nullptr,
                 true, &error);
  ucnv_close(converter);
  if (U_FAILURE(error)) return std::nullopt;
  text.truncate(target - reinterpret_cast<const UChar*>(text.constData()));
  return text;
}

QByteArray Encoded(const QString& text, const char* charset) {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(charset, &error);
  QByteArray bytes(4 * text.size() + 16, Qt::Uninitialized);
  const int32_t length =
      ucnv_fromUChars(converter, bytes.data(), int32_t(bytes.size()),
                      reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &error);
  ucnv_close(converter);
  bytes.truncate(U_SUCCESS(error) ? length : 0);
  return bytes;
}

void ExpectSameAsIcu(QByteArrayView bytes, const char* charset) {
  for (const DecodeMode mode : {DecodeMode::Substitute, DecodeMode::Strict}) {
    SCOPED_TRACE(mode == DecodeMode::Strict ? "strict" : "substitute");
    EXPECT_EQ(DecodeCharset(bytes, charset, mode), IcuAlone(bytes, charset, mode))
        << QByteArray(bytes.data(), bytes.size()).toHex(' ').constData();
  }
}

// The ASCII-based multi-byte charsets, and beside them some whose ASCII bytes are escapes,
// which ICU decodes alone.
constexpr const char* kMultiByteCharsets[] = {
    "GBK",       "GB18030",     "Big5",    "Big5-HKSCS",  "EUC-JP",     "EUC-KR", "EUC-TW",
    "Shift_JIS", "windows-949", "ibm-949", "ISO-2022-JP", "HZ-GB-2312", "UTF-7",
};

// Where a copied ASCII run or a known character could be cut wrongly: a trail byte in the
// ASCII range, a four-byte GB18030 character of digits, a lead byte at the end, a lead byte
// before a byte that cannot follow it, the bytes Shift_JIS does not map to themselves.
TEST(DecodeCharset, MultiByteBoundariesReadAsIcuReadsThem) {
  const struct {
    const char* name;
    QByteArray bytes;
  } rows[] = {
      {"AsciiRangeTrail", "<b>\x81\x40\x81\x7E\xA4\x40</b>"},
      {"AsciiRangeTrailBeforeLongRun", "\xB0\x5C" + QByteArray(40, 'x') + "\xB0\x7E\xB0"},
      {"Gb18030FourByte", "abc\x81\x30\x81\x30xyz\x90\x30\x81\x30" + QByteArray(30, '9')},
      {"Gb18030FourByteCut", "a\x81\x30\x81"},
      {"LeadAtEnd", QByteArray(30, 'a') + "\xD6"},
      {"LeadBeforeLineBreak", "\xD6\n\xD6\xD0\r\n"},
      {"LeadBeforeNul", QByteArray("\xD6\x00\xD6\xD0", 4)},
      {"TwoLeads", "\x81\x81\x81\x81"},
      {"StrayHighBytes", "\x80\xFF\xA0\xFE\xFE"},
      {"ShiftJisSwappedControls", "\x1A\x1C\x7F\x5C\x7E\x82\xA0\x1A"},
      {"ShiftJisKatakana",
       "\xB1\xB2\xB3"
       "a\xB4"},
      {"EucJpThreeByte", "\x8F\xB0\xA1x\x8F\xB0"},
      {"EucJpSingleShift", "\x8E\xB1\x8E"},
      {"Big5HkscsTwoCharacters", "\x88\x62\x88\x64\x88\xA3"},
      {"EscapesOfOtherCharsets", "\x1B$B$\"\x1B(B ~{<:~} +AGEAYgBj- ~~"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const char* charset : kMultiByteCharsets) {
      SCOPED_TRACE(charset);
      ExpectSameAsIcu(row.bytes, charset);
    }
  }
}

// Every lead byte with every second byte, back to back and between ASCII, in one input each.
TEST(DecodeCharset, EveryTwoByteSequenceReadsAsIcuReadsIt) {
  for (const char* charset : kMultiByteCharsets) {
    SCOPED_TRACE(charset);
    QByteArray backToBack;
    QByteArray betweenAscii;
    for (int lead = 0x80; lead < 0x100; ++lead) {
      for (int trail = 0; trail < 0x100; ++trail) {
        backToBack += char(lead);
        backToBack += char(trail);
        betweenAscii += "a" + QByteArray(1, char(lead)) + char(trail);
      }
    }
    ExpectSameAsIcu(backToBack, charset);
    ExpectSameAsIcu(betweenAscii, charset);
  }
}

// Pages made of pieces: ASCII runs short and long, real characters, stray high bytes and
// truncated characters, in random order from fixed seeds.
TEST(DecodeCharset, RandomMultiByteInputReadsAsIcuReadsIt) {
  const QString sample = u"中文網站備案查詢結果　漢字かなカナ한국어ｱｲｳ€𠀀"_s;
  for (const char* charset : kMultiByteCharsets) {
    SCOPED_TRACE(charset);
    const QByteArray characters = Encoded(sample, charset);
    std::mt19937 random(12345);
    const auto below = [&random](int n) { return int(random() % unsigned(n)); };
    for (int input = 0; input < 300; ++input) {
      QByteArray bytes;
      while (bytes.size() < 120) {
        switch (below(6)) {
          case 0:
            for (int n = below(50); n > 0; --n) bytes += char(0x20 + below(0x5F));
            break;
          case 1:
            bytes += "\x00\x0E\x0F\x1A\x1B\x1C\x5C\x7E\x7F"[below(9)];
            break;
          case 2:
            bytes += char(0x80 + below(0x80));
            break;
          case 3:
            bytes += char(0x80 + below(0x80));
            bytes += char(below(0x100));
            break;
          case 4:
            bytes += char(0x81 + below(0x7E));
            bytes += char('0' + below(10));
            break;
          default:
            if (!characters.isEmpty()) {
              const int at = below(int(characters.size()));
              bytes += characters.mid(at, 1 + below(12));
            }
            break;
        }
      }
      SCOPED_TRACE(input);
      ExpectSameAsIcu(bytes, charset);
      if (HasFailure()) return;
    }
  }
}

TEST(DecodeLatin1, EveryByteKeepsItsCode) {
  QByteArray bytes;
  for (int b = 0; b < 256; ++b) bytes.append(char(b));
  const QString text = DecodeLatin1(bytes);
  ASSERT_EQ(text.size(), 256);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(text[b].unicode(), b);
}

TEST(LegacyCodePageName, NamesACharsetThatDecodes) {
  const QByteArray name = LegacyCodePageName();
  EXPECT_FALSE(name.isEmpty());
  EXPECT_EQ(DecodeCharset("domain.example", name, DecodeMode::Strict), u"domain.example"_s)
      << name.constData();
  EXPECT_EQ(LegacyCodePageName(), name);
}

// A fresh process per environment: the name is read once. The C locale's ASCII says only
// that no locale is set up, and must not turn every non-ASCII byte of a file into U+FFFD.
TEST(LegacyCodePageNameDeathTest, NoLocaleMeansUtf8) {
  if (QSysInfo::productType() == u"windows"_s) {
    GTEST_SKIP() << "Windows' legacy code page is the system's ANSI code page; no locale "
                    "variable chooses it";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* locale : {"C", "POSIX", "xx_XX.no-such-codeset"}) {
    SCOPED_TRACE(locale);
    const QByteArray saved = qgetenv("LC_ALL");
    qputenv("LC_ALL", locale);
    EXPECT_EXIT(
        {
          std::fprintf(stderr, "[%s]", LegacyCodePageName().constData());
          std::exit(0);
        },
        testing::ExitedWithCode(0), "\\[UTF-8\\]");
    qputenv("LC_ALL", saved);
  }
}

}  // namespace
}  // namespace corvand
