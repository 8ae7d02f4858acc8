/*
 * ShownText cuts the text to `most` characters before EscapedControls escapes it, so the escapes
 * never count toward the limit; QuotedText wraps the result in double quotes.
 */
#include "text/quoted_text.h"

namespace corvand {

using namespace Qt::Literals::StringLiterals;

QString EscapedControls(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    switch (u) {
      case u'\t':
        out += u"\\t"_s;
        break;
      case u'\n':
        out += u"\\n"_s;
        break;
      case u'\r':
        out += u"\\r"_s;
        break;
      default:
        if (u < 0x20 || u == 0x7F) {
          // QString::number gives lowercase hex, padded to two digits: 0x1B becomes \x1b and 0x07
          // becomes \x07.
          out += u"\\x"_s + QString::number(u, 16).rightJustified(2, u'0');
        } else if (u >= 0x80 && u <= 0x9F) {
          out += u"\\u00"_s + QString::number(u, 16);
        } else {
          out += c;
        }
    }
  }
  return out;
}

QString ShownText(QStringView text, qsizetype most) {
  if (text.size() <= most) return EscapedControls(text);
  QStringView shown = text.first(most);
  // Dropping a high surrogate at the cut keeps the pair whole, which leaves most-1 characters
  // before the ellipsis.
  if (!shown.isEmpty() && shown.back().isHighSurrogate()) shown.chop(1);
  return EscapedControls(shown) + u'…';
}

QString QuotedText(QStringView text, qsizetype most) {
  return u'"' + ShownText(text, most) + u'"';
}

}  // namespace corvand
