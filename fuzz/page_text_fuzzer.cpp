// Body bytes and content type to page text. The input is the Content-Type value, an LF, then
// the body, so the corpus reads like the replies it stands for.
#include "fuzz_check.h"
#include "text/charsets.h"
#include "text/page_text.h"

#include <unicode/ucnv.h>

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace {

bool IsHtmlOrXmlType(QByteArrayView contentType) {
  const QByteArray lower = contentType.toByteArray().toLower();
  return lower.contains("html") || lower.contains("xml");
}

// ICU's own converter alone, with its default substitution or strict: what the decoder's
// faster roads (well-formed UTF-8, the ASCII-based multi-byte charsets) must agree with.
std::optional<QString> IcuAlone(QByteArrayView bytes, const char* charset, bool strict) {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(charset, &error);
  if (strict) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView input(data, static_cast<qsizetype>(size));
  const qsizetype split = input.indexOf('\n');
  const QByteArrayView contentType = split < 0 ? input : input.first(split);
  const QByteArrayView body = split < 0 ? QByteArrayView() : input.sliced(split + 1);

  const std::optional<QByteArray> fromType = corvand::CharsetFromContentType(contentType);
  const std::optional<QByteArray> fromMeta = corvand::MetaCharset(body);
  const QByteArray fromXml = corvand::XmlBodyCharset(body);
  CORVAND_FUZZ_CHECK(!fromXml.isEmpty(), "an XML body always has a charset");
  if (fromType) {
    // A quoted charset may escape its characters with backslashes; compare without them.
    const QByteArray type = contentType.toByteArray().toLower().replace('\\', "");
    const QByteArray named = fromType->toLower().replace('\\', "");
    CORVAND_FUZZ_CHECK(type.contains(named) || *fromType == "ISO-8859-1" || *fromType == "us-ascii",
                       "a charset comes from the type or is a text default");
  }

  const QString page = corvand::PageText(body, contentType);
  CORVAND_FUZZ_CHECK(page == corvand::PageText(body, contentType), "decoding is repeatable");
  // No charset from anywhere: byte for byte, as the fallback promises.
  if (!fromType && !IsHtmlOrXmlType(contentType)) {
    CORVAND_FUZZ_CHECK(page == corvand::DecodeLatin1(body), "no charset means Latin-1");
  }
  // No charset set decodes a byte into more than two UTF-16 units; more means runaway output.
  CORVAND_FUZZ_CHECK(page.size() <= 2 * body.size() + 2, "the text grew beyond its bytes");

  // The charset decoder alone, named by the content type's bytes, both ways.
  const auto strict = corvand::DecodeCharset(body, contentType, corvand::DecodeMode::Strict);
  const auto lenient = corvand::DecodeCharset(body, contentType, corvand::DecodeMode::Substitute);
  if (strict) {
    CORVAND_FUZZ_CHECK(lenient && *lenient == *strict, "a clean decoding needs no substitutes");
  }
  const auto utf8 = corvand::DecodeCharset(body, "UTF-8", corvand::DecodeMode::Substitute);
  CORVAND_FUZZ_CHECK(utf8 && utf8 == IcuAlone(body, "UTF-8", false), "UTF-8 reads as ICU reads it");
  for (const char* charset :
       {"GBK", "GB18030", "Big5", "Big5-HKSCS", "EUC-JP", "EUC-KR", "Shift_JIS"}) {
    for (const bool stopAtError : {false, true}) {
      const auto mode = stopAtError ? corvand::DecodeMode::Strict : corvand::DecodeMode::Substitute;
      CORVAND_FUZZ_CHECK(
          corvand::DecodeCharset(body, charset, mode) == IcuAlone(body, charset, stopAtError),
          "a multi-byte charset reads as ICU reads it");
    }
  }
  return 0;
}
