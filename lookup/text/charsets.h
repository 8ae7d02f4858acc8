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
// name is unknown, or in Strict mode when the bytes do not decode. GB2312 and its aliases
// decode as GBK, the superset that pages so labelled are written in.
std::optional<QString> DecodeCharset(QByteArrayView bytes, QByteArrayView charsetName,
                                     DecodeMode mode);

// Each byte becomes the character with the same code.
QString DecodeLatin1(QByteArrayView bytes);

// The system's legacy code page: on Windows the ANSI code page, elsewhere the character set
// of the locale the environment names (LC_ALL, LC_CTYPE, LANG), read once; UTF-8 where that
// is plain ASCII, which only says that no locale is set up.
QByteArray LegacyCodePageName();

}  // namespace corvand
