// Readable GoogleTest output for Qt text types: quoted, with control characters and stray
// bytes escaped, so a failing comparison shows the exact character that differs.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <ostream>

namespace corvand::test {

inline void PrintEscapedUtf8(const QByteArray& bytes, std::ostream* os, bool escapeHigh) {
  *os << '"';
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      *os << '\\' << c;
    } else if (c == '\n') {
      *os << "\\n";
    } else if (c == '\r') {
      *os << "\\r";
    } else if (byte < 0x20 || byte == 0x7F || (escapeHigh && byte >= 0x80)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      *os << hex;
    } else {
      *os << c;
    }
  }
  *os << '"';
}

}  // namespace corvand::test

// GoogleTest finds printers by argument-dependent lookup, so they live beside the Qt types.
inline void PrintTo(const QString& text, std::ostream* os) {
  corvand::test::PrintEscapedUtf8(text.toUtf8(), os, false);
}

inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
  corvand::test::PrintEscapedUtf8(bytes, os, true);
}
