// Body bytes and content type to page text. The input is the Content-Type value, an LF, then
// the body, so the corpus reads like the replies it stands for.
#include "charsets.h"
#include "fuzz_check.h"
#include "page_text.h"

#include <unicode/ucnv.h>

#include <QByteArray>
#include <QByteArrayView>

namespace {

bool IsHtmlOrXmlType(QByteArrayView contentType) {
  const QByteArray lower = contentType.toByteArray().toLower();
  return lower.contains("html") || lower.contains("xml");
}

// ICU's own UTF-8 converter with its default substitution: what the decoder's faster path for
// well-formed UTF-8 must agree with, and what it hands ill-formed input to.
QString IcuUtf8(QByteArrayView bytes) {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("UTF-8", &error);
  QString text(bytes.size() + 1, Qt::Uninitialized);
  const int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(text.data()),
                                       static_cast<int32_t>(text.size()), bytes.data(),
                                       static_cast<int32_t>(bytes.size()), &error);
  ucnv_close(converter);
  text.truncate(U_SUCCESS(error) ? length : 0);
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
  CORVAND_FUZZ_CHECK(utf8 && *utf8 == IcuUtf8(body), "UTF-8 reads as ICU reads it");
  return 0;
}
