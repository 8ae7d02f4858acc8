#include "wire/multipart_end.h"

#include "text/ascii.h"

#include <algorithm>

namespace corvand {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// One parameter value at the start of `text`: a quoted string with its backslash escapes
// undone, or a token up to the next ";".
QByteArray ParameterValue(QByteArrayView text) {
  if (!text.startsWith('"')) {
    const qsizetype end = text.indexOf(';');
    return ascii::Trimmed(end < 0 ? text : text.first(end)).toByteArray();
  }
  QByteArray value;
  for (qsizetype i = 1; i < text.size(); ++i) {
    if (text[i] == '"') break;
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    value.append(text[i]);
  }
  return value;
}

}  // namespace

std::optional<QByteArray> MultipartBoundary(QByteArrayView contentType) {
  const qsizetype typeEnd = contentType.indexOf(';');
  if (typeEnd < 0) return std::nullopt;
  const QByteArray mediaType = ascii::ToLower(ascii::Trimmed(contentType.first(typeEnd)));
  if (!mediaType.startsWith("multipart/") || mediaType.endsWith('/')) return std::nullopt;

  // Walks the parameters by hand because a quoted value may itself hold ";" or "=".
  QByteArrayView rest = contentType.sliced(typeEnd + 1);
  while (!rest.isEmpty()) {
    rest = ascii::Trimmed(rest);
    const qsizetype equals = rest.indexOf('=');
    if (equals < 0) return std::nullopt;
    const QByteArray name = ascii::ToLower(ascii::Trimmed(rest.first(equals)));
    const QByteArrayView valueText = ascii::Trimmed(rest.sliced(equals + 1));
    if (name == "boundary") {
      QByteArray value = ParameterValue(valueText);
      if (value.isEmpty()) return std::nullopt;
      return value;
    }
    // Skip this parameter's value, quoted or not, and its ";".
    qsizetype i = 0;
    if (valueText.startsWith('"')) {
      for (i = 1; i < valueText.size() && valueText[i] != '"'; ++i) {
        if (valueText[i] == '\\') ++i;
      }
    }
    const qsizetype next = valueText.indexOf(';', std::min(i, valueText.size()));
    if (next < 0) return std::nullopt;
    rest = valueText.sliced(next + 1);
  }
  return std::nullopt;
}

std::optional<qsizetype> MultipartBodyEnd(QByteArrayView body, QByteArrayView boundary,
                                          qsizetype from) {
  if (boundary.isEmpty()) return std::nullopt;
  QByteArray close;
  close.reserve(boundary.size() + 4);
  close.append("--").append(boundary.data(), boundary.size()).append("--");

  // Back far enough that a delimiter (and the LF before it) cut in two by the caller's pieces
  // is seen whole.
  qsizetype at = std::max<qsizetype>(0, std::min(from, body.size()) - close.size() - 1);
  while ((at = body.indexOf(close, at)) >= 0) {
    const bool lineStart = at == 0 || body[at - 1] == '\n';
    qsizetype end = at + close.size();
    while (end < body.size() && IsBlank(body[end])) ++end;
    if (lineStart) {
      if (end == body.size()) return end;
      if (body[end] == '\n') return end + 1;
      if (body[end] == '\r') {
        return end + 1 < body.size() && body[end + 1] == '\n' ? end + 2 : end + 1;
      }
    }
    // Not a closing line: the delimiter sits inside a line or runs on into other text.
    ++at;
  }
  return std::nullopt;
}

}  // namespace corvand
