#include "normalize.h"

namespace corvand {

using namespace Qt::Literals::StringLiterals;

NormalizedLine NormalizeLine(const QString& line) {
  NormalizedLine result;
  QStringView text = QStringView(line).trimmed();
  if (text.isEmpty()) return result;
  if (text.startsWith(u'#')) {
    result.kind = NormalizedLine::Kind::Comment;
    return result;
  }
  if (const qsizetype scheme = text.indexOf(u"://"_s); scheme >= 0) {
    text = text.sliced(scheme + 3);
  }
  // The authority ends where the path, the query or the fragment begins.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'/' || c == u'?' || c == u'#') {
      text.truncate(i);
      break;
    }
  }
  if (const qsizetype at = text.lastIndexOf(u'@'); at >= 0) text = text.sliced(at + 1);
  if (const qsizetype colon = text.indexOf(u':'); colon >= 0) text.truncate(colon);
  text = text.trimmed();
  if (text.isEmpty()) {
    result.kind = NormalizedLine::Kind::NoDomain;
    return result;
  }
  result.kind = NormalizedLine::Kind::Domain;
  result.domain = text.toString().toLower();
  return result;
}

}  // namespace corvand
