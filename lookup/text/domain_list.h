// Reading a domain list file's bytes into the list's text: byte-order mark, decoding, line
// breaks. Pure: no widgets, no files, so the window and the command line share it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include "text/charsets.h"

namespace corvand {

// The failure of a file that claims UTF-8 or UTF-16 by its mark and does not hold it.
inline constexpr QStringView kNoMappingMessage =
    u"No mapping for the Unicode character exists in the target multi-byte code page";

struct DomainListText {
  bool ok = false;
  QString text;          // when ok: the list, lines ended by "\n", cut at its first NUL
  QString errorMessage;  // when not ok
};

// EF BB BF: strict UTF-8. FF FE / FE FF: UTF-16 LE / BE, an odd last byte ignored. Anything
// else: the legacy code page, whose unmappable bytes are substituted, never failing.
DomainListText DecodeDomainList(QByteArrayView fileBytes,
                                QByteArrayView legacyCodePage = LegacyCodePageName());

// The decoding alone, before line breaks and NUL are dealt with.
DomainListText DecodeDomainListBytes(QByteArrayView fileBytes, QByteArrayView legacyCodePage);

// CR LF, a lone CR and a lone LF each become one "\n"; so LF CR and CR CR LF are two breaks.
QString NormaliseLineBreaks(QStringView text);

// The text before its first NUL character, all of it when it holds none.
QStringView UpToFirstNul(QStringView text);

}  // namespace corvand
