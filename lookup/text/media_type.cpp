#include "text/media_type.h"

#include "text/ascii.h"

namespace corvand {
namespace {

// A parameter value: an HTTP quoted-string (backslash escapes a character), or a token that
// runs to the next ';'. Leaves `at` on the ';' or at the end.
QByteArray ReadValue(QByteArrayView text, qsizetype& at) {
  QByteArray value;
  if (at < text.size() && text[at] == '"') {
    for (++at; at < text.size() && text[at] != '"'; ++at) {
      if (text[at] == '\\' && at + 1 < text.size()) ++at;
      value.append(text[at]);
    }
    while (at < text.size() && text[at] != ';') ++at;
    return value;
  }
  const qsizetype start = at;
  while (at < text.size() && text[at] != ';') ++at;
  value = ascii::Trimmed(text.sliced(start, at - start)).toByteArray();
  // Pages write charset='gbk' in META content; no charset name holds a quote.
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    value = value.sliced(1, value.size() - 2);
  }
  return value;
}

}  // namespace

MediaType ParseMediaType(QByteArrayView contentType) {
  MediaType result;
  qsizetype at = contentType.indexOf(';');
  if (at < 0) at = contentType.size();
  const QByteArrayView essence = contentType.first(at);
  const qsizetype slash = essence.indexOf('/');
  if (slash >= 0) {
    result.type = ascii::ToLower(ascii::Trimmed(essence.first(slash)));
    result.subtype = ascii::ToLower(ascii::Trimmed(essence.sliced(slash + 1)));
  }
  while (at < contentType.size()) {
    ++at;  // past the ';'
    const qsizetype nameStart = at;
    while (at < contentType.size() && contentType[at] != '=' && contentType[at] != ';') ++at;
    const QByteArrayView name = ascii::Trimmed(contentType.sliced(nameStart, at - nameStart));
    if (at == contentType.size() || contentType[at] == ';') continue;
    ++at;  // past the '='
    while (at < contentType.size() && ascii::IsSpace(contentType[at])) ++at;
    QByteArray value = ReadValue(contentType, at);
    value = ascii::Trimmed(value).toByteArray();
    if (!result.charset && !value.isEmpty() && ascii::EqualsIgnoringCase(name, "charset")) {
      result.charset = std::move(value);
    }
  }
  return result;
}

}  // namespace corvand
