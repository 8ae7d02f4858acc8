// A Content-Type value taken apart: the media type and its charset parameter.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace corvand {

struct MediaType {
  QByteArray type;                    // lower case, e.g. "text"; empty when the value names none
  QByteArray subtype;                 // lower case, e.g. "html"
  std::optional<QByteArray> charset;  // the first non-empty charset parameter, unquoted
};

// Never fails: what cannot be read is left empty.
MediaType ParseMediaType(QByteArrayView contentType);

}  // namespace corvand
