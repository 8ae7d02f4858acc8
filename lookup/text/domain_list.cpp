#include "text/domain_list.h"

namespace corvand {
namespace {

DomainListText Decoded(QString text) {
  return {true, std::move(text), {}};
}

DomainListText Failed() {
  return {false, {}, kNoMappingMessage.toString()};
}

// Two bytes a character, taken as they stand: unpaired surrogates are kept, not replaced.
QString Utf16(QByteArrayView bytes, bool bigEndian) {
  QString text(bytes.size() / 2, Qt::Uninitialized);
  auto* const out = reinterpret_cast<char16_t*>(text.data());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    out[i] = bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
  }
  return text;
}

bool StartsWith(QByteArrayView bytes, QByteArrayView mark) {
  return bytes.size() >= mark.size() && bytes.first(mark.size()) == mark;
}

}  // namespace

DomainListText DecodeDomainListBytes(QByteArrayView fileBytes, QByteArrayView legacyCodePage) {
  if (StartsWith(fileBytes, "\xEF\xBB\xBF")) {
    std::optional<QString> text = DecodeCharset(fileBytes.sliced(3), "UTF-8", DecodeMode::Strict);
    return text ? Decoded(*std::move(text)) : Failed();
  }
  const bool little = StartsWith(fileBytes, "\xFF\xFE");
  if (little || StartsWith(fileBytes, "\xFE\xFF")) {
    const QByteArrayView units = fileBytes.sliced(2);
    // A lone byte cannot be even the start of a character; a longer odd tail loses its last.
    if (units.size() == 1) return Failed();
    return Decoded(Utf16(units, !little));
  }
  // An unknown code page name still must not lose the file: each byte keeps its code.
  std::optional<QString> text = DecodeCharset(fileBytes, legacyCodePage, DecodeMode::Substitute);
  return Decoded(text ? *std::move(text) : DecodeLatin1(fileBytes));
}

QString NormaliseLineBreaks(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\r') {
      out.append(u'\n');
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      out.append(c);
    }
  }
  return out;
}

QStringView UpToFirstNul(QStringView text) {
  const qsizetype nul = text.indexOf(QChar(u'\0'));
  return nul < 0 ? text : text.first(nul);
}

DomainListText DecodeDomainList(QByteArrayView fileBytes, QByteArrayView legacyCodePage) {
  DomainListText decoded = DecodeDomainListBytes(fileBytes, legacyCodePage);
  if (decoded.ok) decoded.text = UpToFirstNul(NormaliseLineBreaks(decoded.text)).toString();
  return decoded;
}

}  // namespace corvand
