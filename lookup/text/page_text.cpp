#include "text/page_text.h"

#include "text/charsets.h"
#include "text/media_type.h"

namespace corvand {
namespace {

bool IsHtmlType(const MediaType& type) {
  return (type.type == "text" && (type.subtype == "html" || type.subtype == "html-sandboxed")) ||
         (type.type == "application" && type.subtype == "xhtml+xml");
}

// The XML types that are not text/*: their bodies say their own charset.
bool IsSelfDescribingXmlType(const MediaType& type) {
  if (type.type.isEmpty() || type.type == "text") return false;
  if (type.subtype.endsWith("+xml")) return true;
  return type.type == "application" &&
         (type.subtype == "xml" || type.subtype == "xml-external-parsed-entity" ||
          type.subtype == "xml-dtd");
}

// The text/* default charsets, for a type whose charset parameter is missing.
std::optional<QByteArray> TextDefaultCharset(const MediaType& type) {
  if (type.type != "text") return std::nullopt;
  const bool xml = type.subtype == "xml" || type.subtype == "xml-external-parsed-entity" ||
                   type.subtype.endsWith("+xml");
  return xml ? QByteArrayLiteral("us-ascii") : QByteArrayLiteral("ISO-8859-1");
}

}  // namespace

std::optional<QByteArray> CharsetFromContentType(QByteArrayView contentType) {
  const MediaType type = ParseMediaType(contentType);
  if (type.charset) return type.charset;
  return TextDefaultCharset(type);
}

QString PageText(QByteArrayView body, QByteArrayView contentType, QByteArrayView defaultCharset) {
  const MediaType type = ParseMediaType(contentType);
  std::optional<QByteArray> charset;
  // application/xhtml+xml is both an HTML and a self-describing XML type; the body's own
  // declaration is the stronger word, so the XML rule wins and META is not read for it.
  if (IsSelfDescribingXmlType(type)) {
    charset = XmlBodyCharset(body);
  } else {
    charset = type.charset;
    if (IsHtmlType(type)) {
      if (std::optional<QByteArray> meta = MetaCharset(body)) charset = std::move(meta);
    }
    if (!charset) {
      charset = defaultCharset.isEmpty() ? TextDefaultCharset(type)
                                         : std::optional<QByteArray>(defaultCharset.toByteArray());
    }
  }
  if (charset) {
    if (std::optional<QString> text = DecodeCharset(body, *charset, DecodeMode::Substitute)) {
      return *std::move(text);
    }
  }
  return DecodeLatin1(body);
}

}  // namespace corvand
