#include "text/charsets.h"

#include "text/mbcs_decoder.h"

#include <unicode/ucnv.h>

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <langinfo.h>
#include <locale.h>
#endif

namespace corvand {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// IANA aliases that ICU's alias table does not carry, mostly the "cs" names the registry added
// later, each mapped to a name ICU opens.
struct Alias {
  std::string_view iana;
  const char* icu;
};
constexpr std::array kMissingAliases{
    Alias{"csUTF8", "UTF-8"},
    Alias{"csUTF16", "UTF-16"},
    Alias{"csUTF16BE", "UTF-16BE"},
    Alias{"csUTF16LE", "UTF-16LE"},
    Alias{"csUTF32", "UTF-32"},
    Alias{"csUTF32BE", "UTF-32BE"},
    Alias{"csUTF32LE", "UTF-32LE"},
    Alias{"csUTF7", "UTF-7"},
    Alias{"csCESU8", "CESU-8"},
    Alias{"csCESU-8", "CESU-8"},
    Alias{"csSCSU", "SCSU"},
    Alias{"csGBK", "GBK"},
    Alias{"csGB18030", "GB18030"},
    Alias{"csBig5HKSCS", "Big5-HKSCS"},
    Alias{"csHZGB2312", "HZ-GB-2312"},
    Alias{"csKOI8U", "KOI8-U"},
    Alias{"csTIS620", "TIS-620"},
    Alias{"cswindows874", "windows-874"},
    Alias{"cswindows1250", "windows-1250"},
    Alias{"cswindows1251", "windows-1251"},
    Alias{"cswindows1252", "windows-1252"},
    Alias{"cswindows1253", "windows-1253"},
    Alias{"cswindows1254", "windows-1254"},
    Alias{"cswindows1255", "windows-1255"},
    Alias{"cswindows1256", "windows-1256"},
    Alias{"cswindows1257", "windows-1257"},
    Alias{"cswindows1258", "windows-1258"},
    Alias{"csISO885913", "ISO-8859-13"},
    Alias{"csISO885914", "ISO-8859-14"},
    Alias{"csISO885915", "ISO-8859-15"},
    Alias{"csISO88596E", "ISO-8859-6-E"},
    Alias{"csISO88596I", "ISO-8859-6-I"},
    Alias{"csISO88598E", "ISO-8859-8-E"},
    Alias{"csISO88598I", "ISO-8859-8-I"},
    Alias{"csISO2022CNEXT", "ISO-2022-CN-EXT"},
    Alias{"csIBM00858", "IBM00858"},
    Alias{"csIBM01140", "IBM01140"},
    Alias{"csIBM01141", "IBM01141"},
    Alias{"csIBM01142", "IBM01142"},
    Alias{"csIBM01143", "IBM01143"},
    Alias{"csIBM01144", "IBM01144"},
    Alias{"csIBM01145", "IBM01145"},
    Alias{"csIBM01146", "IBM01146"},
    Alias{"csIBM01147", "IBM01147"},
    Alias{"csIBM01148", "IBM01148"},
    Alias{"csIBM01149", "IBM01149"},
    Alias{"csIBM1047", "IBM1047"},
};

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Charset names come from the pages themselves. ICU reads more than a name out of the string
// it is given (",option=value" suffixes, and package paths), and opens its default converter
// for an empty one, so only the characters charset names are made of get through.
bool IsPlausibleCharsetName(QByteArrayView name) {
  constexpr qsizetype kMaxLength = 60;
  if (name.isEmpty() || name.size() > kMaxLength) return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-_.:+()").find(c) != std::string_view::npos;
  });
}

Converter Open(const char* name) {
  UErrorCode error = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &error));
  if (U_FAILURE(error)) return nullptr;
  return converter;
}

// ICU's GB2312 is the strict EUC-CN table, which turns the GBK-only characters that real
// "GB2312" pages are full of into stray control and ASCII characters. Browsers and Windows
// read such pages as GBK, its superset, and so do we.
bool IsStrictGb2312(const UConverter* converter) {
  static const char* const gb2312 = [] {
    UErrorCode error = U_ZERO_ERROR;
    const char* canonical = ucnv_getCanonicalName("GB2312", "IANA", &error);
    return U_SUCCESS(error) ? canonical : nullptr;
  }();
  UErrorCode error = U_ZERO_ERROR;
  const char* name = ucnv_getName(converter, &error);
  return gb2312 && name && U_SUCCESS(error) && std::strcmp(name, gb2312) == 0;
}

Converter OpenByCharsetName(QByteArrayView charsetName) {
  if (!IsPlausibleCharsetName(charsetName)) return nullptr;
  const std::string_view name(charsetName.data(), size_t(charsetName.size()));
  for (const Alias& alias : kMissingAliases) {
    if (EqualsIgnoringAsciiCase(name, alias.iana)) return Open(alias.icu);
  }
  const QByteArray terminated = charsetName.toByteArray();
  Converter converter = Open(terminated.constData());
  if (converter && IsStrictGb2312(converter.get())) return Open("GBK");
  return converter;
}

// ICU refuses buffers beyond about 2^30 units in one call, so huge inputs go in slices.
constexpr qsizetype kSlice = qsizetype(1) << 28;

std::optional<QString> Convert(UConverter* converter, QByteArrayView bytes) {
  QString out(bytes.size() + 16, Qt::Uninitialized);
  qsizetype written = 0;
  const char* source = bytes.data();
  const char* const sourceEnd = source + bytes.size();
  for (;;) {
    const char* const sliceEnd = sourceEnd - source > kSlice ? source + kSlice : sourceEnd;
    const bool flush = sliceEnd == sourceEnd;
    auto* const base = reinterpret_cast<UChar*>(out.data());
    UChar* target = base + written;
    UChar* const targetEnd = base + std::min(out.size(), written + kSlice);
    UErrorCode error = U_ZERO_ERROR;
    ucnv_toUnicode(converter, &target, targetEnd, &source, sliceEnd, nullptr, flush, &error);
    written = target - base;
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      if (targetEnd == base + out.size()) out.resize(out.size() + out.size() / 2 + 64);
      continue;
    }
    if (U_FAILURE(error)) return std::nullopt;
    if (flush && source == sourceEnd) break;
  }
  out.truncate(written);
  return out;
}

// Well-formed UTF-8 has exactly one reading, and Qt's vectorised decoder gets there several
// times faster than ICU's converter, which spent more time on a page than its whole fetch.
// Anything ill-formed goes to ICU, so substitutes always fall where ICU puts them.
std::optional<QString> DecodeWellFormedUtf8(QByteArrayView bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<QString> DecodeCharset(QByteArrayView bytes, QByteArrayView charsetName,
                                     DecodeMode mode) {
  const Converter converter = OpenByCharsetName(charsetName);
  if (!converter) return std::nullopt;
  if (ucnv_getType(converter.get()) == UCNV_UTF8) {
    if (std::optional<QString> text = DecodeWellFormedUtf8(bytes)) return text;
  }
  if (mode == DecodeMode::Strict) {
    UErrorCode error = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &error);
    if (U_FAILURE(error)) return std::nullopt;
  }
  if (MbcsTables* tables = MbcsTablesOf(converter.get())) {
    return DecodeMbcs(converter.get(), *tables, bytes);
  }
  return Convert(converter.get(), bytes);
}

QString DecodeLatin1(QByteArrayView bytes) {
  return QString::fromLatin1(bytes);
}

QByteArray LegacyCodePageName() {
  static const QByteArray name = []() -> QByteArray {
#ifdef _WIN32
    const UINT codePage = GetACP();
    switch (codePage) {
      case 65001:
        return QByteArrayLiteral("UTF-8");
      case 932:
        return QByteArrayLiteral("Windows-31J");
      case 936:
        return QByteArrayLiteral("GBK");
      case 950:
        return QByteArrayLiteral("Big5");
      default:
        break;
    }
    if (codePage == 874 || codePage == 949 || (codePage >= 1250 && codePage <= 1258)) {
      return QByteArrayLiteral("windows-") + QByteArray::number(codePage);
    }
    return QByteArrayLiteral("cp") + QByteArray::number(codePage);
#else
    // A private locale object answers from the environment without changing the process's
    // locale, which Qt and other threads rely on.
    QByteArray codeset;
    if (locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t(nullptr))) {
      codeset = nl_langinfo_l(CODESET, locale);
      freelocale(locale);
    }
    // No locale set up (the C locale's ASCII, or one that does not load) means no legacy
    // code page at all. UTF-8 reads ASCII the same and non-ASCII bytes better, as Qt assumes.
    const bool ascii = codeset.isEmpty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" ||
                       codeset == "US-ASCII";
    return ascii ? QByteArrayLiteral("UTF-8") : codeset;
#endif
  }();
  return name;
}

}  // namespace corvand
