// Character sets by name, through ICU.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace corvand {

enum class DecodeMode {
  Strict,      // any byte sequence the charset cannot map fails the decoding
  Substitute,  // such bytes become the charset's substitute character
};

// Decodes by an IANA charset name or alias, matched without regard to case. Nullopt when the
// name is unknown, or in Strict mode when the bytes do not decode.
std::optional<QString> DecodeCharset(QByteArrayView bytes, QByteArrayView charsetName,
                                     DecodeMode mode);

// Each byte becomes the character with the same code.
QString DecodeLatin1(QByteArrayView bytes);

// The system's legacy code page: on Linux the locale's character set (nl_langinfo(CODESET)
// after setlocale), on Windows the ANSI code page.
QByteArray LegacyCodePageName();

}  // namespace corvand
