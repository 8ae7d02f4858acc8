// The charset an XML body declares for itself: a byte-order mark, else the encoding of its
// XML declaration, else UTF-8, which XML assumes.
#include "text/ascii.h"
#include "text/page_text.h"

namespace corvand {
namespace {

bool StartsWithBytes(QByteArrayView body, QByteArrayView prefix) {
  return body.size() >= prefix.size() && body.first(prefix.size()) == prefix;
}

// The encoding pseudo-attribute of a declaration at the start of an ASCII-compatible body.
std::optional<QByteArray> DeclaredEncoding(QByteArrayView body) {
  if (!StartsWithBytes(body, "<?xml") || body.size() < 6 || !ascii::IsSpace(body[5])) {
    return std::nullopt;
  }
  const qsizetype end = body.indexOf("?>");
  if (end < 0) return std::nullopt;
  const QByteArrayView declaration = body.sliced(5, end - 5);
  qsizetype at = 0;
  const auto skipSpace = [&] {
    while (at < declaration.size() && ascii::IsSpace(declaration[at])) ++at;
  };
  for (;;) {
    skipSpace();
    const qsizetype nameStart = at;
    while (at < declaration.size() && !ascii::IsSpace(declaration[at]) && declaration[at] != '=')
      ++at;
    const QByteArrayView name = declaration.sliced(nameStart, at - nameStart);
    skipSpace();
    if (name.isEmpty() || at >= declaration.size() || declaration[at] != '=') return std::nullopt;
    ++at;
    skipSpace();
    if (at >= declaration.size()) return std::nullopt;
    const char quote = declaration[at];
    if (quote != '"' && quote != '\'') return std::nullopt;
    const qsizetype close = declaration.indexOf(quote, at + 1);
    if (close < 0) return std::nullopt;
    const QByteArrayView value = declaration.sliced(at + 1, close - at - 1);
    at = close + 1;
    if (name == "encoding") {
      if (value.isEmpty()) return std::nullopt;
      return value.toByteArray();
    }
  }
}

}  // namespace

QByteArray XmlBodyCharset(QByteArrayView body) {
  struct Signature {
    QByteArrayView bytes;
    const char* charset;
  };
  // Marks first, then the way "<?" looks in each encoding, for bodies without a mark; the
  // four-byte patterns go before the two-byte ones they begin with.
  static constexpr Signature kSignatures[] = {
      {QByteArrayView("\xEF\xBB\xBF", 3), "UTF-8"},
      {QByteArrayView("\x00\x00\xFE\xFF", 4), "UTF-32BE"},
      {QByteArrayView("\xFF\xFE\x00\x00", 4), "UTF-32LE"},
      {QByteArrayView("\xFE\xFF", 2), "UTF-16BE"},
      {QByteArrayView("\xFF\xFE", 2), "UTF-16LE"},
      {QByteArrayView("\x00\x00\x00\x3C", 4), "UTF-32BE"},
      {QByteArrayView("\x3C\x00\x00\x00", 4), "UTF-32LE"},
      {QByteArrayView("\x00\x3C\x00\x3F", 4), "UTF-16BE"},
      {QByteArrayView("\x3C\x00\x3F\x00", 4), "UTF-16LE"},
  };
  for (const Signature& signature : kSignatures) {
    if (StartsWithBytes(body, signature.bytes)) return QByteArray(signature.charset);
  }
  if (std::optional<QByteArray> declared = DeclaredEncoding(body)) return *std::move(declared);
  return QByteArrayLiteral("UTF-8");
}

}  // namespace corvand
