// Byte-level character classes for the parsers of header values and markup, which work on
// undecoded bytes and must not depend on the C locale.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace corvand::ascii {

constexpr char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

constexpr bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// HTTP's optional whitespace and HTML's space characters together: blank, tab, CR, LF, FF.
constexpr bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

inline bool EqualsIgnoringCase(QByteArrayView a, QByteArrayView b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Whether `text` holds `prefix` at `at`, ignoring case.
inline bool HasAtIgnoringCase(QByteArrayView text, qsizetype at, QByteArrayView prefix) {
  return at >= 0 && text.size() - at >= prefix.size() &&
         EqualsIgnoringCase(text.sliced(at, prefix.size()), prefix);
}

inline QByteArrayView Trimmed(QByteArrayView text) {
  while (!text.isEmpty() && IsSpace(text.front())) text = text.sliced(1);
  while (!text.isEmpty() && IsSpace(text.back())) text.chop(1);
  return text;
}

inline QByteArray ToLower(QByteArrayView text) {
  QByteArray out(text.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < text.size(); ++i) out[i] = Lower(text[i]);
  return out;
}

}  // namespace corvand::ascii
