/*
 * Copies UTF-8 byte by byte and escapes the C0 controls except tab and line feed, DEL, and the
 * two-byte C1 sequences. Every other byte, including malformed ones, passes through unchanged.
 */
#include "terminal_text.h"

namespace corvand {

QByteArray VisibleControls(QByteArrayView utf8) {
  QByteArray out;
  out.reserve(utf8.size());
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
      // For example, ESC (0x1B) becomes "\x1b": lowercase hex padded to two digits.
      out += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0');
    } else if (c == 0xC2 && i + 1 < utf8.size() &&
               static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      // U+0080 to U+009F, the C1 controls: C2 followed by the code itself.
      out += "\\u00" + QByteArray::number(static_cast<unsigned char>(utf8[++i]), 16);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace corvand
