#include "text/script_text.h"

namespace corvand {
namespace {

bool IsCallbackChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '.';
}

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0xFEFF;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// `count` hex digits at `at`, or -1.
int HexAt(QStringView text, qsizetype at, int count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (int i = 0; i < count; ++i) {
    const int digit = HexValue(text[at + i].unicode());
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

void SkipBlanks(QStringView text, qsizetype& at) {
  while (at < text.size() && IsBlank(text[at].unicode())) ++at;
}

// One string literal at `at` (its opening quote) appended to `out`; false when it is not one.
bool TakeLiteral(QStringView text, qsizetype& at, QString& out) {
  if (at >= text.size()) return false;
  const QChar quote = text[at];
  if (quote != u'\'' && quote != u'"') return false;
  for (++at; at < text.size(); ++at) {
    const QChar c = text[at];
    if (c == quote) {
      ++at;
      return true;
    }
    // An unescaped line break makes the literal count as unclosed, and the whole reading fails.
    if (c == u'\n' || c == u'\r') return false;  // a literal ends on its line
    if (c != u'\\') {
      out.append(c);
      continue;
    }
    if (++at >= text.size()) return false;
    const char16_t e = text[at].unicode();
    switch (e) {
      case u'n':
        out.append(u'\n');
        break;
      case u'r':
        out.append(u'\r');
        break;
      case u't':
        out.append(u'\t');
        break;
      case u'b':
        out.append(u'\b');
        break;
      case u'f':
        out.append(u'\f');
        break;
      case u'v':
        out.append(u'\v');
        break;
      case u'0':
        out.append(QChar(u'\0'));
        break;
      case u'\r':
        // A line continuation: the break is no part of the text.
        if (at + 1 < text.size() && text[at + 1] == u'\n') ++at;
        break;
      case u'\n':
      case 0x2028:
      case 0x2029:
        break;
      case u'x': {
        // HexAt reads the two digits after the x, and `at` then moves onto the last of them. The
        // loop's ++at steps past it, so "\x41" appends 'A'.
        const int value = HexAt(text, at + 1, 2);
        if (value < 0) return false;
        out.append(QChar(char16_t(value)));
        at += 2;
        break;
      }
      case u'u': {
        if (at + 1 < text.size() && text[at + 1] == u'{') {
          const qsizetype close = text.indexOf(u'}', at + 2);
          if (close < 0 || close - (at + 2) > 6 || close == at + 2) return false;
          char32_t point = 0;
          for (qsizetype i = at + 2; i < close; ++i) {
            const int digit = HexValue(text[i].unicode());
            if (digit < 0) return false;
            point = point * 16 + static_cast<char32_t>(digit);
          }
          if (point > 0x10FFFF) return false;
          out.append(QString::fromUcs4(&point, 1));
          at = close;
        } else {
          const int value = HexAt(text, at + 1, 4);
          if (value < 0) return false;
          out.append(QChar(char16_t(value)));
          at += 4;
        }
        break;
      }
      default:
        // \\, \', \", \/ and any other character stand for themselves.
        out.append(QChar(e));
        break;
    }
  }
  // The text ran out before the closing quote.
  return false;
}

}  // namespace

std::optional<QByteArrayView> JsonpInner(QByteArrayView bytes) {
  qsizetype at = 0;
  const auto skip = [&] {
    while (at < bytes.size() && IsBlank(static_cast<unsigned char>(bytes[at]))) ++at;
  };
  skip();
  if (bytes.sliced(at).startsWith("/**/")) {
    at += 4;
    skip();
  }
  const qsizetype name = at;
  while (at < bytes.size() && IsCallbackChar(bytes[at])) ++at;
  if (at == name) return std::nullopt;
  skip();
  if (at >= bytes.size() || bytes[at] != '(') return std::nullopt;
  // This is the last ')' of all the bytes, so cb({"a":1}); gives {"a":1}.
  const qsizetype close = bytes.lastIndexOf(')');
  if (close <= at) return std::nullopt;
  return bytes.sliced(at + 1, close - at - 1);
}

std::optional<QString> DocumentWriteText(QStringView script) {
  static constexpr QStringView kCall = u"document.write";
  QString out;
  qsizetype at = 0;
  bool any = false;
  for (;;) {
    SkipBlanks(script, at);
    // A ';' is taken only after a call, so a script that begins with one is no such reply.
    if (any && at < script.size() && script[at] == u';') {
      ++at;
      SkipBlanks(script, at);
    }
    if (at >= script.size()) break;
    if (!script.sliced(at).startsWith(kCall)) {
      // Whatever follows the calls is not read; a script that begins otherwise is no such reply.
      if (!any) return std::nullopt;
      break;
    }
    at += kCall.size();
    // document.writeln reads like document.write, and no line break is added for it.
    if (at < script.size() && script.sliced(at).startsWith(u"ln")) at += 2;
    SkipBlanks(script, at);
    // Once a call has begun, any flaw in it, even in a later call, gives nullopt rather than the
    // text read so far.
    if (at >= script.size() || script[at] != u'(') return std::nullopt;
    ++at;
    for (;;) {
      SkipBlanks(script, at);
      if (!TakeLiteral(script, at, out)) return std::nullopt;
      SkipBlanks(script, at);
      if (at < script.size() && script[at] == u'+') {
        ++at;
        continue;
      }
      break;
    }
    if (at >= script.size() || script[at] != u')') return std::nullopt;
    ++at;
    any = true;
  }
  if (!any) return std::nullopt;
  return out;
}

}  // namespace corvand
