/*
 * Parses the worker count text as a 32-bit integer: an optional sign, then a "$", "0x" or "0X"
 * prefix that picks base 16, then digits summed into a 64-bit magnitude. The magnitude is checked
 * against a limit after each digit, so text too large for the field is refused rather than
 * wrapped.
 */
#include "run/worker_count.h"

namespace corvand {

namespace {

int DigitValue(char16_t c, int base) {
  int value = -1;
  if (c >= u'0' && c <= u'9') value = c - u'0';
  if (c >= u'a' && c <= u'f') value = c - u'a' + 10;
  if (c >= u'A' && c <= u'F') value = c - u'A' + 10;
  return value < base ? value : -1;
}

}  // namespace

std::optional<qint32> ParseWorkerCount(QStringView text) {
  bool negative = false;
  // The sign comes before any base prefix, so "-$10" gives -16, while "$-10" is refused because
  // '-' is no digit.
  if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
    negative = text.front() == u'-';
    text = text.mid(1);
  }
  int base = 10;
  if (text.startsWith(u'$')) {
    base = 16;
    text = text.mid(1);
  } else if (text.startsWith(u"0x") || text.startsWith(u"0X")) {
    base = 16;
    text = text.mid(2);
  }
  if (text.isEmpty()) return std::nullopt;

  // Decimal must fit the signed range (its negative end one further); hexadecimal is a bit
  // pattern and may fill all 32 bits.
  const quint64 limit = base == 16 ? 0xFFFF'FFFFu : (negative ? 0x8000'0000u : 0x7FFF'FFFFu);
  quint64 magnitude = 0;
  for (const QChar c : text) {
    const int digit = DigitValue(c.unicode(), base);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * static_cast<quint64>(base) + static_cast<quint64>(digit);
    // Checked after every digit, so the magnitude is never more than the limit before the next
    // multiply (at most 0xFFFFFFFF * 16 + 15), which fits in 64 bits.
    if (magnitude > limit) return std::nullopt;
  }
  const auto bits = static_cast<quint32>(magnitude);
  // Negated in unsigned arithmetic: "-2147483648" gives 0x80000000, whose negation is itself, read
  // as INT32_MIN; "0xFFFFFFFF" gives -1.
  const quint32 signedBits = negative ? 0u - bits : bits;
  return static_cast<qint32>(signedBits);
}

}  // namespace corvand
