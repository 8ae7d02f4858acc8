#include "normalize.h"

namespace corvand {

using namespace Qt::Literals::StringLiterals;

namespace {

bool IsAsciiLetter(QChar c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The length of the scheme and its "://" when the text begins with one, else 0. Only the
// line's start counts: a pasted link often carries another address in its query (a login
// redirect, a share link), and that one is not the line's host.
qsizetype SchemeLength(QStringView text) {
  if (text.isEmpty() || !IsAsciiLetter(text[0])) return 0;
  qsizetype i = 1;
  while (i < text.size() && (IsAsciiLetter(text[i]) || (text[i] >= u'0' && text[i] <= u'9') ||
                             text[i] == u'+' || text[i] == u'-' || text[i] == u'.')) {
    ++i;
  }
  return text.sliced(i).startsWith(u"://"_s) ? i + 3 : 0;
}

}  // namespace

NormalizedLine NormalizeLine(const QString& line) {
  NormalizedLine result;
  QStringView text = QStringView(line).trimmed();
  if (text.isEmpty()) return result;
  if (text.startsWith(u'#')) {
    result.kind = NormalizedLine::Kind::Comment;
    return result;
  }
  text = text.sliced(SchemeLength(text));
  // The authority ends where the path, the query or the fragment begins.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'/' || c == u'?' || c == u'#') {
      text.truncate(i);
      break;
    }
  }
  if (const qsizetype at = text.lastIndexOf(u'@'); at >= 0) text = text.sliced(at + 1);
  if (text.startsWith(u'[')) {
    // An IPv6 literal: its colons are the address's own, and only a port follows the bracket.
    const qsizetype close = text.indexOf(u']');
    if (close < 0) {
      result.kind = NormalizedLine::Kind::NoDomain;
      return result;
    }
    text.truncate(close + 1);
  } else if (const qsizetype colon = text.indexOf(u':'); colon >= 0) {
    text.truncate(colon);
  }
  text = text.trimmed();
  if (text.isEmpty() || text == u"[]"_s) {
    result.kind = NormalizedLine::Kind::NoDomain;
    return result;
  }
  result.kind = NormalizedLine::Kind::Domain;
  result.domain = text.toString().toLower();
  return result;
}

}  // namespace corvand
