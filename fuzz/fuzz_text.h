// Turning fuzz bytes into the text a parser of pages or lists receives.
#pragma once

#include <QString>
#include <cstdint>
#include <cstring>

namespace corvand::fuzz {

// The first byte picks the reading: UTF-8 reaches the Chinese markers from a small corpus,
// raw UTF-16 also brings unpaired surrogates and NULs that no UTF-8 decoder lets through.
inline QString TextFromBytes(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  const uint8_t mode = data[0];
  ++data;
  --size;
  if ((mode & 1) == 0) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  }
  QString text(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
  std::memcpy(text.data(), data, (size / 2) * sizeof(char16_t));
  return text;
}

}  // namespace corvand::fuzz
